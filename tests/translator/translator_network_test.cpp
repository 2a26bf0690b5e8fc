// SubtitleTranslator when the network does not answer: services that never reply, ports where
// nothing listens, a stop asked while a request waits.

#include <gtest/gtest.h>

#include "translator_fixture.h"

namespace {

using namespace translator_testing;

// ---- a network that does not answer ---------------------------------------------

// The three services behind one dead end: a server that takes every request and never answers
// (each request ends at the read time-out), or a port where nothing listens (refused at once).
// The first segment gets no answer from anyone, so the rest are not sent: three requests in all.
TEST_F(TranslatorTest, NoAnswerToTheFirstSegmentEndsTheTranslation) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(TestHttpServer::unused_port());
  struct Case {
    const char* name;
    bool stalled;
    std::string kind;
  };
  for (const Case& c : {Case{"accepts and never answers", true, "timeout"}, Case{"refused", false, "refused"}}) {
    SCOPED_TRACE(c.name);
    server.set_handler(scripted({stall(), stall(), stall()}));
    server.clear_requests();
    if (!c.stalled) SubtitleTranslator::set_service_base_urls({refused + "/mm", refused + "/lingva", refused + "/gtx"});
    const std::vector<Segment> input = {{0, 1, " um"}, {1, 2, " dois"}, {2, 3, "  "}, {3, 4, " quatro"}};
    std::vector<int> progress;
    const auto [segments, report] = SubtitleTranslator::translate_segments(
        input, "en", "pt", [&](int p) { progress.push_back(p); }, SubtitleTranslator::return_report);

    EXPECT_EQ(server.requests().size(), c.stalled ? 3u : 0u);
    EXPECT_EQ(segments, (std::vector<Segment>{{0, 1, " um"}, {1, 2, " dois"}, {2, 3, "  "}, {3, 4, " quatro"}}));
    EXPECT_EQ(report.translated, 0);
    EXPECT_EQ(report.failed, 3);
    const std::vector<TranslationReport::SegmentError> errors = {
        {1, {"MyMemory:" + c.kind, "Lingva:" + c.kind, "Google GTX:" + c.kind}}, {2, {}}, {4, {}}};
    EXPECT_EQ(report.errors, errors);
    EXPECT_EQ(report.network_failure(), c.kind);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    SubtitleTranslator::set_service_base_urls(
        {server.base_url("/mm"), server.base_url("/lingva"), server.base_url("/gtx")});
  }
}

// The network goes away after the first segment was translated: the second is asked once more
// of every service, then the translation ends without sending the third.
TEST_F(TranslatorTest, ALaterSegmentWithoutAnswerIsRetriedOnceThenTheTranslationEnds) {
  auto services = std::make_unique<TestHttpServer>();
  services->set_handler(scripted({mymemory_ok("one"), status(500), status(500)}));
  SubtitleTranslator::set_service_base_urls(
      {services->base_url("/mm"), services->base_url("/lingva"), services->base_url("/gtx")});
  const std::vector<Segment> input = {{0, 1, " um"}, {1, 2, " dois"}, {2, 3, " três"}};
  const auto [segments, report] = SubtitleTranslator::translate_segments(
      input, "en", "pt",
      [&](int) {
        if (services) services.reset();  // its port now refuses every connection
      },
      SubtitleTranslator::return_report);

  EXPECT_EQ(segments, (std::vector<Segment>{{0, 1, " one"}, {1, 2, " dois"}, {2, 3, " três"}}));
  EXPECT_EQ(report.translated, 1);
  EXPECT_EQ(report.failed, 2);
  const Strings round = {"MyMemory:refused", "Lingva:refused", "Google GTX:refused"};
  Strings twice = round;
  twice.insert(twice.end(), round.begin(), round.end());
  EXPECT_EQ(report.errors, (std::vector<TranslationReport::SegmentError>{{2, twice}, {3, {}}}));
  EXPECT_EQ(report.network_failure(), "refused");
}

// Failures with an answer (error statuses) are the services' own: every segment is still sent.
TEST_F(TranslatorTest, AnsweredFailuresNeverEndTheTranslation) {
  server.set_handler(scripted({status(500), status(503), status(429)}));
  const auto [segments, report] = SubtitleTranslator::translate_segments({{0, 1, " um"}, {1, 2, " dois"}}, "en", "pt",
                                                                         nullptr, SubtitleTranslator::return_report);
  EXPECT_EQ(server.requests().size(), 6u);
  EXPECT_EQ(report.failed, 2);
  EXPECT_EQ(report.network_failure(), "");
}

// A stop ends the wait for a service that never answers at once: the translation does not move
// on to the next service (as the read time-out would), and nothing of it is returned.
TEST_F(TranslatorTest, AStopEndsTheWaitAndThrows) {
  server.set_handler(scripted({stall(), lingva_ok("x"), status(500)}));
  std::stop_source stop;
  std::atomic<bool> cancelled{false};
  std::thread translating([&] {
    try {
      SubtitleTranslator::translate_segments({{0, 1, " um"}}, "en", "pt", nullptr, SubtitleTranslator::return_report,
                                             stop.get_token());
    } catch (const TranslationCancelled&) {
      cancelled = true;
    }
  });
  while (server.requests().empty()) std::this_thread::yield();
  stop.request_stop();
  translating.join();
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(services_asked(server.requests()), Strings{"mm"});

  // A stop requested before the start sends nothing.
  server.clear_requests();
  EXPECT_THROW(SubtitleTranslator::translate_segments({{0, 1, " um"}}, "en", "pt", nullptr,
                                                      SubtitleTranslator::return_report, stop.get_token()),
               TranslationCancelled);
  EXPECT_TRUE(server.requests().empty());
}

TEST(TranslationReportTest, NetworkFailureIsTheMostNamedKindWhenNoServiceAnswered) {
  const auto report = [](std::vector<TranslationReport::SegmentError> errors) {
    TranslationReport r;
    r.errors = std::move(errors);
    return r;
  };
  EXPECT_EQ(report({}).network_failure(), "");
  EXPECT_EQ(report({{1, {}}}).network_failure(), "");
  EXPECT_EQ(report({{1, {"MyMemory:connection", "Lingva:connection", "Google GTX:timeout"}}}).network_failure(),
            "connection");
  EXPECT_EQ(report({{1, {"MyMemory:refused"}}, {2, {"Lingva:timeout", "Google GTX:timeout"}}}).network_failure(),
            "timeout");
  EXPECT_EQ(report({{1, {"MyMemory:refused", "Lingva:http_500"}}}).network_failure(), "");
}

}  // namespace
