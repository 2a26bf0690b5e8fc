// The find-and-replace window driven through its buttons, on a real
// QPlainTextEdit and a real QTextEdit.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include <memory>
#include <utility>
#include <vector>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/find_dialog.h"

using kelvaro_pro::config::fill_placeholders;
using kelvaro_pro::config::i18n;
using kelvaro_pro::ui::FindReplaceDialog;

namespace {

// The tests put a find window over a text box, type terms into its fields, click its buttons and
// compare the text, selection, messages and change count that result. Fixture owns that setup and
// records both callbacks, so a test reads what happened from it afterwards. The data-driven tests
// run their rows on both kinds of text box, which holds the two to the same behaviour. Expected
// wording is looked up in i18n at the moment of comparison, so it follows the language then in
// force.
QString tr_text(const char* key) { return QString::fromStdString(i18n.get(key)); }

// Builds the expected message by putting the term into the text's "term" placeholder. It serves
// both the not_found and the replaced_all message.
QString with_term(const char* key, const QString& term) {
  return QString::fromStdString(fill_placeholders(i18n.get(key), {{"term", term.toStdString()}}));
}

// One window over one text box of either kind, recording messages and changes.
struct Fixture {
  // Parent of the text box, which Qt deletes along with it, so the raw pointers below need no
  // delete.
  QWidget parent;
  // Exactly one of plain and rich is set, by the constructor's flag. cursor() and document() test
  // plain alone and rely on rich being there when it is null.
  QPlainTextEdit* plain = nullptr;
  QTextEdit* rich = nullptr;
  FindReplaceDialog* dialog = nullptr;
  QStringList messages;
  // Counts calls of the change callback, not replaced occurrences: replacing three matches at once
  // is expected to add 1.
  int changes = 0;

  // The text goes in before the window and its callbacks exist, so filling the box is not counted
  // as a change. setPlainText also clears the undo history, so a later undo can reach back to this
  // text and no further.
  Fixture(bool use_rich, const QString& text) {
    if (use_rich) {
      rich = new QTextEdit(&parent);
      rich->setPlainText(text);
    } else {
      plain = new QPlainTextEdit(&parent);
      plain->setPlainText(text);
    }
    auto on_change = [this] { ++changes; };
    auto show = [this](const QString& title, const QString& message) {
      // A failed QCOMPARE returns from this lambda alone: the test is marked as failed, the
      // message is not recorded, and the test body runs on.
      QCOMPARE(title, tr_text("find_replace_title"));
      messages << message;
    };
    // The type of the second argument picks the constructor for the kind of text box; the
    // callbacks are the same for both.
    dialog = use_rich ? new FindReplaceDialog(&parent, rich, on_change, show)
                      : new FindReplaceDialog(&parent, plain, on_change, show);
  }

  // Every character as stored (toPlainText would turn no-break spaces into blanks).
  QString text() const {
    // The raw text separates paragraphs with U+2029, which is turned back into the line feed used
    // in the test rows.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
  }
  // Returns a copy: moving it does not change the box until it is handed back with setTextCursor.
  QTextCursor cursor() const { return plain ? plain->textCursor() : rich->textCursor(); }
  QTextDocument* document() const { return plain ? plain->document() : rich->document(); }
  // Gives start and end in text order whichever way the selection was made, or (-1,-1) for none,
  // so that rows can state "nothing selected" as an ordinary value.
  std::pair<int, int> selection() const {
    const QTextCursor c = cursor();
    if (!c.hasSelection()) return {-1, -1};
    return {c.selectionStart(), c.selectionEnd()};
  }
  // Overwrites both fields; leaving out the second argument empties the replacement.
  void set_terms(const QString& find, const QString& replace = {}) {
    dialog->entry_find->setText(find);
    dialog->entry_replace->setText(replace);
  }
  // Sends a mouse press and release, so the button's connection to its action is exercised too.
  void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
};

using Selections = std::vector<std::pair<int, int>>;

}  // namespace

// Lets QTest carry this type in a data column. The alias is needed because the comma in
// std::pair<int, int> would split the macro's argument in two, and the macro has to stand outside
// the anonymous namespace.
Q_DECLARE_METATYPE(Selections)

class TestFindDialog : public QObject {
  Q_OBJECT

  static void add_widget_rows(const char* name, const QString& text, const QString& term, const Selections& expected,
                              int messages) {
    // Adds the row once per kind of text box, with the kind in its name so that a failure tells
    // which one broke.
    for (bool rich : {false, true}) {
      QTest::newRow(qPrintable(QString::fromLatin1(name) + (rich ? " (QTextEdit)" : " (QPlainTextEdit)")))
          << rich << text << term << expected << messages;
    }
  }

 private slots:
  void window_shape() {
    Fixture f(false, QStringLiteral("abc"));
    QCOMPARE(f.dialog->windowTitle(), tr_text("find_replace_title"));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(f.dialog->minimumSize(), QSize(380, 210));
    QCOMPARE(f.dialog->maximumSize(), QSize(380, 210));
    QVERIFY(f.dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The text box must stay usable while the window is open.
    QVERIFY(!f.dialog->isModal());
    QCOMPARE(f.dialog->btn_find_next->text(), tr_text("find_next"));
    QCOMPARE(f.dialog->btn_replace->text(), tr_text("replace"));
    QCOMPARE(f.dialog->btn_replace_all->text(), tr_text("replace_all"));
    QVERIFY(f.dialog->entry_find->text().isEmpty());
    QVERIFY(f.dialog->entry_replace->text().isEmpty());
    // Closing frees the window and its search state.
    QPointer<FindReplaceDialog> guard(f.dialog);
    f.dialog->show();
    f.dialog->close();
    // Retries while running the event loop, which gives a deferred delete time to happen. f.dialog
    // dangles from here on, so this has to be the last step.
    QTRY_VERIFY(guard.isNull());
  }

  // QTest pairs this with find_next by name and runs that once per row. The column names must
  // match the names given to QFETCH there.
  void find_next_data() {
    QTest::addColumn<bool>("rich");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("term");
    QTest::addColumn<Selections>("expected");  // one per click; (-1,-1): nothing selected
    QTest::addColumn<int>("messages");
    // The line feed counts as one position, which puts the third match at 15. The fourth click
    // finds nothing after 18 and goes round to the first match.
    add_widget_rows("walks and wraps", "a cat, a cat\na cat", "cat", {{2, 5}, {9, 12}, {15, 18}, {2, 5}}, 0);
    // Each failed click reports again, hence two messages for two clicks.
    add_widget_rows("case sensitive", "Hello hello", "HELLO", {{-1, -1}, {-1, -1}}, 2);
    // The search goes on from the end of the last match. From 2 just one "a" is left, so it wraps
    // to {0, 2}; going on from 1 would have given {1, 3}.
    add_widget_rows("overlapping match not found", "aaa", "aa", {{0, 2}, {0, 2}, {0, 2}}, 0);
    add_widget_rows("not found", "abc", "x", {{-1, -1}}, 1);
    // An empty term is ignored without a message, unlike a term that is not found.
    add_widget_rows("empty term", "abc", "", {{-1, -1}, {-1, -1}}, 0);
    // Positions are UTF-16 units, and the emoji takes two of them: with the blank after it, the
    // first "cat" starts at 3, not 2.
    add_widget_rows("after emoji", QStringLiteral("😀 cat 😀 cat"), "cat", {{3, 6}, {10, 13}, {3, 6}}, 0);
    // Searching the result of toPlainText would find a match here, because that turns the no-break
    // space into a blank.
    add_widget_rows("no-break space is not a blank", QStringLiteral("a\u00a0b"), "a b", {{-1, -1}}, 1);
  }

  void find_next() {
    QFETCH(bool, rich);
    QFETCH(QString, text);
    QFETCH(QString, term);
    QFETCH(Selections, expected);
    QFETCH(int, messages);
    Fixture f(rich, text);
    f.set_terms(term);
    for (const auto& want : expected) {
      f.click(f.dialog->btn_find_next);
      QCOMPARE(f.selection(), want);
      if (want.first >= 0) {
        // Tells a selection made forwards from one made backwards, which selection() reports
        // alike.
        QCOMPARE(f.cursor().position(), want.second);  // insertion cursor at the end
        QCOMPARE(f.cursor().selectedText(), term);
      }
    }
    QCOMPARE(f.messages.size(), messages);
    for (const QString& m : f.messages) QCOMPARE(m, with_term("not_found", term));
    // Searching must leave the text alone and must not report a change.
    QCOMPARE(f.text(), text);
    QCOMPARE(f.changes, 0);
  }

  void changed_term_starts_at_the_beginning() {
    Fixture f(false, QStringLiteral("x y x y"));
    f.set_terms(QStringLiteral("x"));
    f.click(f.dialog->btn_find_next);
    f.click(f.dialog->btn_find_next);
    // The search now stands at 5. Carried over to the new term, that would select the "y" at {6,
    // 7}; the expected {2, 3} shows that a changed term restarts from 0.
    QCOMPARE(f.selection(), std::make_pair(4, 5));
    f.set_terms(QStringLiteral("y"));
    f.click(f.dialog->btn_find_next);
    QCOMPARE(f.selection(), std::make_pair(2, 3));
  }

  void replace_one_data() {
    QTest::addColumn<bool>("rich");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("changes");
    QTest::addColumn<int>("messages");
    // Holds exactly one pair per row, as replace_one reads front() without checking for an empty
    // list.
    QTest::addColumn<Selections>("selection");  // after the last click
    for (bool rich : {false, true}) {
      const char* kind = rich ? " (QTextEdit)" : " (QPlainTextEdit)";
      // The row's name as bytes that live until the end of the statement (QTest copies it).
      auto name = [kind](const char* n) { return (QString::fromLatin1(n) + QLatin1String(kind)).toLocal8Bit(); };
      QTest::newRow(name("first click only selects").constData())
          << rich << "cat dog cat"
          << "cat"
          << "cow" << 1 << "cat dog cat" << 0 << 0 << Selections{{0, 3}};
      // The first click selects {0, 3}; the second turns it into "cow" and selects the remaining
      // "cat" at {8, 11}.
      QTest::newRow(name("second click replaces and selects the next").constData())
          << rich << "cat dog cat"
          << "cat"
          << "cow" << 2 << "cow dog cat" << 1 << 0 << Selections{{8, 11}};
      // The third click does replace, and its follow-up search then finds no "cat" even from the
      // start. That gives two changes, one message and no selection.
      QTest::newRow(name("last occurrence replaced, then not found").constData())
          << rich << "cat dog cat"
          << "cat"
          << "cow" << 3 << "cow dog cow" << 2 << 1 << Selections{{-1, -1}};
      // The clicks select {1, 2}, then delete it and select {2, 3} in "ab-c", then delete that and
      // report that nothing is left.
      QTest::newRow(name("empty replacement deletes").constData())
          << rich << "a-b-c"
          << "-"
          << "" << 3 << "abc" << 2 << 1 << Selections{{-1, -1}};
      // The search must resume behind the inserted text. Click two makes "aa-a" and selects {3,
      // 4}, click three makes "aa-aa" and wraps to {0, 1}. Resuming inside the replacement would
      // double the first "a" again.
      QTest::newRow(name("doubling advances").constData()) << rich << "a-a"
                                                           << "a"
                                                           << "aa" << 3 << "aa-aa" << 2 << 0 << Selections{{0, 1}};
      // With nothing selected the button acts as a find, so a miss gives the same single message.
      QTest::newRow(name("not found through find next").constData())
          << rich << "abc"
          << "x"
          << "y" << 1 << "abc" << 0 << 1 << Selections{{-1, -1}};
      QTest::newRow(name("empty term").constData()) << rich << "abc"
                                                    << ""
                                                    << "y" << 2 << "abc" << 0 << 0 << Selections{{-1, -1}};
    }
  }

  void replace_one() {
    QFETCH(bool, rich);
    QFETCH(QString, text);
    QFETCH(QString, term);
    QFETCH(QString, replacement);
    QFETCH(int, clicks);
    QFETCH(QString, result);
    QFETCH(int, changes);
    QFETCH(int, messages);
    QFETCH(Selections, selection);
    Fixture f(rich, text);
    f.set_terms(term, replacement);
    for (int i = 0; i < clicks; ++i) f.click(f.dialog->btn_replace);
    QCOMPARE(f.text(), result);
    QCOMPARE(f.changes, changes);
    QCOMPARE(f.messages.size(), messages);
    QCOMPARE(f.selection(), selection.front());
  }

  void replace_one_ignores_a_different_selection() {
    Fixture f(false, QStringLiteral("cat dog cat"));
    QTextCursor c = f.cursor();
    // Without KeepAnchor the anchor moves along, so this drops any old selection before the next
    // line stretches a new one from 4 to 7.
    c.setPosition(4);
    c.setPosition(7, QTextCursor::KeepAnchor);  // "dog"
    f.plain->setTextCursor(c);
    f.set_terms(QStringLiteral("cat"), QStringLiteral("cow"));
    f.click(f.dialog->btn_replace);
    QCOMPARE(f.text(), QStringLiteral("cat dog cat"));
    // "dog" is as long as "cat", so comparing lengths would not protect it. The result also shows
    // that the search starts at its own position 0, not at the caret: from 7 it would have
    // selected {8, 11}.
    QCOMPARE(f.selection(), std::make_pair(0, 3));  // only the find next
    QCOMPARE(f.changes, 0);
  }

  void replace_all_data() {
    QTest::addColumn<bool>("rich");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("term");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("result");
    // This key also decides in replace_all whether a change and an undo step are expected.
    QTest::addColumn<QString>("message");  // key, or empty for none
    for (bool rich : {false, true}) {
      const char* kind = rich ? " (QTextEdit)" : " (QPlainTextEdit)";
      // The row's name as bytes that live until the end of the statement (QTest copies it).
      auto name = [kind](const char* n) { return (QString::fromLatin1(n) + QLatin1String(kind)).toLocal8Bit(); };
      QTest::newRow(name("every occurrence, across lines").constData()) << rich << "cat\ncat cat"
                                                                        << "cat"
                                                                        << "dog"
                                                                        << "dog\ndog dog"
                                                                        << "replaced_all";
      // Inserted text is not searched again, or the replacement would keep finding its own "a".
      QTest::newRow(name("doubling once").constData()) << rich << "a-a"
                                                       << "a"
                                                       << "aa"
                                                       << "aa-aa"
                                                       << "replaced_all";
      // Matches are taken from the left: "aa" at 0 becomes "b" and the single "a" left over stays.
      QTest::newRow(name("non-overlapping").constData()) << rich << "aaa"
                                                         << "aa"
                                                         << "b"
                                                         << "ba"
                                                         << "replaced_all";
      QTest::newRow(name("deleting").constData()) << rich << "a, b, c"
                                                  << ", "
                                                  << ""
                                                  << "abc"
                                                  << "replaced_all";
      QTest::newRow(name("case sensitive").constData()) << rich << "Cat cat"
                                                        << "cat"
                                                        << "dog"
                                                        << "Cat dog"
                                                        << "replaced_all";
      QTest::newRow(name("not found").constData()) << rich << "abc"
                                                   << "x"
                                                   << "y"
                                                   << "abc"
                                                   << "not_found";
      QTest::newRow(name("empty term").constData()) << rich << "abc"
                                                    << ""
                                                    << "y"
                                                    << "abc"
                                                    << "";
    }
  }

  void replace_all() {
    QFETCH(bool, rich);
    QFETCH(QString, text);
    QFETCH(QString, term);
    QFETCH(QString, replacement);
    QFETCH(QString, result);
    QFETCH(QString, message);
    Fixture f(rich, text);
    f.set_terms(term, replacement);
    f.click(f.dialog->btn_replace_all);
    QCOMPARE(f.text(), result);
    if (message.isEmpty()) {
      QVERIFY(f.messages.isEmpty());
    } else {
      // Comparing whole lists also checks that exactly one message was shown.
      QCOMPARE(f.messages, QStringList{with_term(qPrintable(message), term)});
    }
    const bool replaced = message == QLatin1String("replaced_all");
    // One notification for the whole run, however many occurrences were replaced.
    QCOMPARE(f.changes, replaced ? 1 : 0);
    if (replaced) {
      // One undo step brings the whole text back.
      QVERIFY(f.document()->isUndoAvailable());
      f.document()->undo();
      QCOMPARE(f.text(), text);
    }
  }

  void find_after_replace_all_starts_at_the_beginning() {
    Fixture f(false, QStringLiteral("ab ab ab"));
    f.set_terms(QStringLiteral("ab"));
    f.click(f.dialog->btn_find_next);
    f.click(f.dialog->btn_find_next);
    QCOMPARE(f.selection(), std::make_pair(3, 5));
    // Replacing the term with itself keeps the text and its positions the same, so the checks
    // below see the reset of the search position and nothing else.
    f.set_terms(QStringLiteral("ab"), QStringLiteral("ab"));
    f.click(f.dialog->btn_replace_all);
    QCOMPARE(f.dialog->last_search_index(), 0);
    f.click(f.dialog->btn_find_next);
    // Going on from 5 would have selected the third match, {6, 8}.
    QCOMPARE(f.selection(), std::make_pair(0, 2));
  }

  void replace_one_is_one_undo_step() {
    Fixture f(false, QStringLiteral("one two"));
    f.set_terms(QStringLiteral("two"), QStringLiteral("three"));
    f.click(f.dialog->btn_replace);
    f.click(f.dialog->btn_replace);
    QCOMPARE(f.text(), QStringLiteral("one three"));
    // Were deleting and inserting separate undo steps, one undo would leave "one " without its
    // last word.
    f.plain->undo();
    QCOMPARE(f.text(), QStringLiteral("one two"));
  }

  void texts_of_the_language_at_opening() {
    // The language is global and shared with the other tests, so it is put back at the end.
    const std::string before = i18n.current_lang;
    i18n.set_language("en");
    Fixture f(false, QStringLiteral("abc"));
    const QString title = f.dialog->windowTitle();
    QCOMPARE(title, QString::fromStdString(i18n.get("find_replace_title")));
    i18n.set_language("pt");
    QCOMPARE(f.dialog->windowTitle(), title);  // an open window keeps its texts
    Fixture g(false, QStringLiteral("abc"));
    QCOMPARE(g.dialog->windowTitle(), QString::fromStdString(i18n.get("find_replace_title")));
    // Guards the checks above: with equal titles in both languages, an open window that did change
    // its text would go unnoticed.
    QVERIFY(g.dialog->windowTitle() != title);
    QVERIFY(g.dialog->btn_find_next->text() != f.dialog->btn_find_next->text());
    i18n.set_language(before);
  }

  void several_windows_on_one_text_box() {
    Fixture f(false, QStringLiteral("x x"));
    // Declared after f, so it is destroyed first and leaves its parent before that deletes its
    // remaining children.
    FindReplaceDialog second(&f.parent, f.plain);
    f.set_terms(QStringLiteral("x"));
    second.entry_find->setText(QStringLiteral("x"));
    f.click(f.dialog->btn_find_next);
    QTest::mouseClick(second.btn_find_next, Qt::LeftButton);
    // Each window keeps its own position in the text.
    QCOMPARE(f.dialog->last_search_index(), 1);
    // Both windows find the "x" at 0 and stop behind it, at 1. With a shared position the second
    // would have gone on to the "x" at 2 and ended at 3.
    QCOMPARE(second.last_search_index(), 1);
  }
};

// Creates the application object that widgets need, then runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFindDialog)
#include "test_find_dialog.moc"
