// How the editor's translation workflow chooses the segments it sends: the
// stored segments, or the edited text read back (timed lines in whole
// seconds, paragraphs with the stored times), unsaved edits stored first,
// one edited text sent through the services, and timestamps read as seconds.

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPlainTextEdit>
#include <QtTest>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/tabs/tab_editor.h"
#include "kelvaro_pro/ui/tabs/translation_segments.h"
#include "kelvaro_pro/ui/tabs/translation_workflow.h"
#include "scripted_services.h"
#include "translation_fixture.h"
#include "window_fixture.h"

using namespace kelvaro_pro;
using namespace translation_test;
using config::i18n;
using core::Segment;
using kp_test::WindowUnderTest;
using Segments = std::vector<Segment>;

Q_DECLARE_METATYPE(Segments)
Q_DECLARE_METATYPE(std::string)

class TranslationSegmentsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedServices> _services;

  TestHttpServer& server() { return _services->server(); }

 private slots:
  void initTestCase() {
    i18n.set_language("en");
    _services = std::make_unique<ScriptedServices>();
  }
  void cleanupTestCase() { _services.reset(); }
  void init() { _services->reset(); }

  // ---- choosing the segments ------------------------------------------------

  void segments_read_back_from_edited_text_data() {
    QTest::addColumn<std::string>("edited");
    QTest::addColumn<Segments>("stored");
    QTest::addColumn<Segments>("expected");

    // The fractions tell the two sources of times apart: 0.4 and 2.6 can only come from the stored
    // segments, whole seconds only from the timed lines.
    const Segments two{{0.4, 2.6, " Um"}, {2.6, 5.2, " Dois"}};
    QTest::newRow("timed lines give whole seconds")
        << std::string("[00:00 - 00:02] Um\n[00:02 - 00:05] Dois") << two << Segments{{0, 2, "Um"}, {2, 5, "Dois"}};
    // One timed line is enough to drop all the lines without times. Blanks before the bracket are
    // allowed, but other text is not, so "antes [00:05 - 00:06] não" is left out.
    QTest::newRow("only timed lines are sent")
        << std::string(
               "Título\n[00:01 - 00:03] Um\nlinha sem tempo\n\n  [00:03 - 00:04]   Dois  \n"
               "antes [00:05 - 00:06] não")
        << two << Segments{{1, 3, "Um"}, {3, 4, "Dois"}};
    // 01:02:03 is 3600 + 120 + 3 = 3723. A start of 75 with an end of 60 is passed on as it
    // stands, and "[1:00 - 1:05]" is no timed line because its minutes have one digit.
    QTest::newRow("hours, loose blanks, empty text, unchecked fields")
        << std::string("[01:02:03 - 01:02:05] Longo\n[00:07-00:09]Junto\n[00:75 - 01:00]\n[1:00 - 1:05] x") << two
        << Segments{{3723, 3725, "Longo"}, {7, 9, "Junto"}, {75, 60, ""}};
    // Two non-blank lines meet two stored segments, so they are paired by position, and each line
    // is trimmed.
    QTest::newRow("paragraphs keep the stored times whatever blank lines stand between")
        << std::string("\n  Um editado  \n\n \t \n\nDois editado\n\n") << two
        << Segments{{0.4, 2.6, "Um editado"}, {2.6, 5.2, "Dois editado"}};
    QTest::newRow("paragraphs on consecutive lines")
        << std::string("Um\nDois") << two << Segments{{0.4, 2.6, "Um"}, {2.6, 5.2, "Dois"}};
    // Three lines against two stored segments can't be paired, so everything becomes one segment
    // from the first start, 0.4, to the last end, 5.2.
    QTest::newRow("a line broken in two: the whole text over the whole span")
        << std::string("Um\n\nDo\nis\n") << two << Segments{{0.4, 5.2, "Um\n\nDo\nis\n"}};
    QTest::newRow("two lines joined: the whole text, untrimmed")
        << std::string("  Um Dois ") << two << Segments{{0.4, 5.2, "  Um Dois "}};
    QTest::newRow("empty text: one empty segment over the whole span")
        << std::string() << two << Segments{{0.4, 5.2, ""}};
    // There is no span to take times from, so both are zero.
    QTest::newRow("no stored segments: zero times")
        << std::string("Texto novo") << Segments{} << Segments{{0, 0, "Texto novo"}};
    // Very long lines, one of letters and one of blanks that must be trimmed away, have to be read
    // like short ones.
    QTest::newRow("a timed line of 100,000 characters")
        << "[00:01 - 00:02] " + std::string(100000, 'a') + "\n[00:02 - 00:03]" + std::string(100000, ' ') + "b" << two
        << Segments{{1, 2, std::string(100000, 'a')}, {2, 3, "b"}};
    // Unlike the empty text above, which has stored segments to span, this leaves nothing to send.
    QTest::newRow("no stored segments and a blank text: nothing") << std::string(" \n ") << Segments{} << Segments{};
  }
  void segments_read_back_from_edited_text() {
    QFETCH(std::string, edited);
    QFETCH(Segments, stored);
    QFETCH(Segments, expected);

    WindowUnderTest w;
    core::TranscriptionResult result = make_result("r", stored);
    // Setting it marks the result as edited even when the text is empty, so the stored segments
    // are used only for their times.
    result.edited_text = edited;
    store(*w.window, result);
    QCOMPARE(ui::_segments_for_translation(*w.window, "r"), expected);
  }

  void unsaved_edits_are_stored_before_the_segments_are_chosen() {
    WindowUnderTest w;
    const Segments stored_a{{0.25, 1.75, " Um"}};
    const Segments stored_b{{0, 1, " Dois"}};
    store(*w.window, make_result("a", stored_a));
    store(*w.window, make_result("b", stored_b));

    // An unedited result sends its stored segments, exact times included.
    w->select_result("a");
    // Must run before the editor is changed, while "a" still has no edited text.
    QCOMPARE(ui::_segments_for_translation(*w.window, "a"), stored_a);

    // Unsaved edits of the shown result are taken from the editor.
    w->tab_editor_view->txt_editor->setPlainText("[00:00 - 00:01] Um mudado\nnota");
    w->mark_editor_dirty();
    // Choosing the segments also saves the editor: the dirty flag is cleared and the text is kept
    // in the result, with the untimed line "nota" that is not sent.
    QCOMPARE(ui::_segments_for_translation(*w.window, "a"), (Segments{{0, 1, "Um mudado"}}));
    QVERIFY(!w->state().editor_is_dirty());
    QCOMPARE(w->state().find_result("a")->edited_text, std::optional<std::string>("[00:00 - 00:01] Um mudado\nnota"));

    // Translating another result stores the shown result's edits but sends the other's segments.
    w->select_result("b");
    w->tab_editor_view->txt_editor->setPlainText("Dois mudado");
    w->mark_editor_dirty();
    // The earlier step stored an edit in "a"; without clearing it, that edit would be sent instead
    // of the stored segments.
    w->state().find_result("a")->edited_text.reset();
    QCOMPARE(ui::_segments_for_translation(*w.window, "a"), stored_a);
    QCOMPARE(w->state().find_result("b")->edited_text, std::optional<std::string>("Dois mudado"));
    QVERIFY(!w->state().editor_is_dirty());
  }

  void an_edited_timed_text_is_translated_with_whole_seconds() {
    WindowUnderTest w;
    store(*w.window, make_result("a", {{0.25, 1.75, " Um"}, {1.75, 2.5, " Dois"}}));
    w->select_result("a");
    w->tab_editor_view->txt_editor->setPlainText("[00:00 - 00:01] Um\nextra\n[00:01 - 00:02] Dois");
    w->mark_editor_dirty();

    QVERIFY(translate_selected(w, "English"));
    QCOMPARE(texts_sent(server()), (std::vector<std::string>{"Um", "Dois"}));
    const core::TranscriptionResult& translation = (w->state().results().end() - 1)->second;
    // The times are those written in the text, not the stored 0.25 and 1.75, and the texts get a
    // leading blank although the edited lines were trimmed.
    QCOMPARE(translation.segments, (Segments{{0, 1, " <Um>"}, {1, 2, " <Dois>"}}));
    // The edit belongs to the source; the translation starts out unedited.
    QVERIFY(!translation.edited_text);
  }

  void timestamps_to_seconds_data() {
    // Each field counts as 60 of the next: "02:05" is 2 * 60 + 5 = 125. A value too large for an
    // int stops at the maximum instead of wrapping round.
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("seconds");
    QTest::newRow("minutes and seconds") << std::string("02:05") << 125;
    QTest::newRow("hours") << std::string("01:00:01") << 3601;
    QTest::newRow("fields not range-checked") << std::string("00:75") << 75;
    QTest::newRow("surrounding blanks") << std::string(" 10:00 ") << 600;
    QTest::newRow("digits beyond any clock")
        << std::string("99999999999999999999:00") << std::numeric_limits<int>::max();
  }
  void timestamps_to_seconds() {
    QFETCH(std::string, text);
    QFETCH(int, seconds);
    QCOMPARE(ui::timestamp_to_seconds(text), seconds);
  }
};

// Defines a `main` of its own, so this class must be built as a separate program from
// `TranslationWorkflowTest`.
QTEST_MAIN(TranslationSegmentsTest)
#include "test_translation_segments.moc"
