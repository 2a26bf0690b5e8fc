// SubtitleTranslator against a real HTTP server on 127.0.0.1 that plays the
// three services (MyMemory under /mm, Lingva under /lingva, GTX under /gtx).

#include <gtest/gtest.h>

#include "translator_fixture.h"

namespace {

using namespace translator_testing;

// ---- fallback between services ---------------------------------------------

struct FallbackCase {
  const char* name;
  Script script;
  // Points Lingva at a port without a listener: the failure shows up in attempts as refused, but
  // the server records no Lingva request, so asked skips it.
  bool lingva_unreachable;
  // When no service gives a usable text, this is the input itself, "Bom dia".
  std::string text;                    // expected returned text
  std::optional<std::string> service;  // expected service
  // Can be shorter than the list of services asked: a well-formed answer whose text is empty,
  // missing or a quota warning is passed over without an entry here.
  Strings attempts;                    // expected attempt texts
  Strings asked;                       // services that received a request, in order
};

TEST_F(TranslatorTest, FallsBackPerServiceAnswer) {
  // Well-formed, but no entry starts with a text, so the joined result is empty. That counts as a
  // rejected text, whereas "[null]" in a later case is an unexpected shape.
  const std::string all_rejected_gtx = R"([[[null,"Bom dia"],[],null],null,"pt"])";
  const std::vector<FallbackCase> cases = {
      {"mymemory answers",
       {mymemory_ok("Good morning"), status(500), status(500)},
       false,
       "Good morning",
       "MyMemory",
       {},
       {"mm"}},
      {"mymemory warning in mixed case is rejected without an attempt",
       {mymemory_ok("mYmEmOrY WaRnInG: YOU USED ALL AVAILABLE FREE TRANSLATIONS"), lingva_ok("Good morning"),
        status(500)},
       false,
       "Good morning",
       "Lingva",
       {},
       {"mm", "lingva"}},
      {"error status, unreachable, then gtx joins its pieces",
       {status(500), lingva_ok("x"), gtx_ok({"Good ", "morning"})},
       true,
       "Good morning",
       "Google GTX",
       {"MyMemory:http_500", "Lingva:refused"},
       {"mm", "gtx"}},
      {"rate limit, not found and server error all fail",
       {status(429), status(404), status(500)},
       false,
       "Bom dia",
       std::nullopt,
       {"MyMemory:http_429", "Lingva:http_404", "Google GTX:http_500"},
       {"mm", "lingva", "gtx"}},
      {"a 404 carrying a translation is still an error",
       {body(mymemory_ok("Good morning").body, 404), lingva_ok("Hello"), status(500)},
       false,
       "Hello",
       "Lingva",
       {"MyMemory:http_404"},
       {"mm", "lingva"}},
      {"non-JSON, invalid UTF-8 and a wrong shape",
       {body("<html>busy</html>"), body("{\"translation\":\"ol\xC3\"}"), body(R"({"sentences":[]})")},
       false,
       "Bom dia",
       std::nullopt,
       {"MyMemory:invalid_json", "Lingva:invalid_utf8", "Google GTX:unexpected_shape"},
       {"mm", "lingva", "gtx"}},
      {"surrogates and overlong forms are not UTF-8",
       {body("{\"responseData\":{\"translatedText\":\"\xED\xA0\x80\"}}"), body("{\"translation\":\"\xC0\xAF\"}"),
        gtx_ok({"Good morning"})},
       false,
       "Good morning",
       "Google GTX",
       {"MyMemory:invalid_utf8", "Lingva:invalid_utf8"},
       {"mm", "lingva", "gtx"}},
      {"empty and missing texts are rejected without attempts",
       {mymemory_ok(""), body(R"({"error":"no translation"})"), body(all_rejected_gtx)},
       false,
       "Bom dia",
       std::nullopt,
       {},
       {"mm", "lingva", "gtx"}},
      {"missing responseData is rejected, a lone surrogate escape is not JSON",
       {body(R"({"responseStatus":403})"), body(R"({"translation":"\ud800"})"), gtx_ok({"Good morning"})},
       false,
       "Good morning",
       "Google GTX",
       {"Lingva:invalid_json"},
       {"mm", "lingva", "gtx"}},
      {"members of the wrong type",
       {body(R"({"responseData":"oops"})"), body(R"({"translation":42})"), body("[null]")},
       false,
       "Bom dia",
       std::nullopt,
       {"MyMemory:unexpected_shape", "Lingva:unexpected_shape", "Google GTX:unexpected_shape"},
       {"mm", "lingva", "gtx"}},
      {"answers that are not objects",
       {body(R"(["Good morning"])"), body(R"("Good morning")"), body(R"({"0":[["Good morning"]]})")},
       false,
       "Bom dia",
       std::nullopt,
       {"MyMemory:unexpected_shape", "Lingva:unexpected_shape", "Google GTX:unexpected_shape"},
       {"mm", "lingva", "gtx"}},
      {"gtx skips empty entries and entries without text",
       {status(500), status(500),
        body(R"([[["Good ","Bom ",null],[],null,[null,"x"],["","y"],["morning","dia"]],null,"pt"])")},
       false,
       "Good morning",
       "Google GTX",
       {"MyMemory:http_500", "Lingva:http_500"},
       {"mm", "lingva", "gtx"}},
      {"a connection closed without an answer",
       {hang_up(), lingva_ok("Good morning"), status(500)},
       false,
       "Good morning",
       "Lingva",
       {"MyMemory:transfer"},
       {"mm", "lingva"}},
      {"the accepted text is used exactly as returned",
       {mymemory_ok(""), lingva_ok("  Good &amp; morning "), status(500)},
       false,
       "  Good &amp; morning ",
       "Lingva",
       {},
       {"mm", "lingva"}},
      {"an answer over the size bound is a failed attempt",
       {mymemory_ok(std::string(5 * 1024 * 1024, 'x')), lingva_ok("Good morning"), status(500)},
       false,
       "Good morning",
       "Lingva",
       {"MyMemory:too_large"},
       {"mm", "lingva"}},
      {"a blank-only translation counts as text",
       {mymemory_ok(" "), status(500), status(500)},
       false,
       " ",
       "MyMemory",
       {},
       {"mm"}},
  };

  const std::string reachable_lingva = server.base_url("/lingva");
  const std::string dead_lingva = "http://127.0.0.1:" + std::to_string(TestHttpServer::unused_port()) + "/lingva";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, so that the dead Lingva address of one case does not carry over
    // into the next.
    SubtitleTranslator::set_service_base_urls(
        {server.base_url("/mm"), c.lingva_unreachable ? dead_lingva : reachable_lingva, server.base_url("/gtx")});
    server.set_handler(scripted(c.script));
    // The record must start empty, or the requests of the previous case would count as asked in
    // this one.
    server.clear_requests();

    // The codes are passed as "pt", "en" here, while translate_segments takes the target language
    // before the source.
    const auto [text, service, attempts] =
        SubtitleTranslator::_translate_single_text_with_status("Bom dia", "pt", "en");
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(service, c.service);
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(services_asked(server.requests()), c.asked);
    // Runs the same script a second time, so it has to come after the check of the recorded
    // requests, which would otherwise see each service twice.
    EXPECT_EQ(SubtitleTranslator::_translate_single_text("Bom dia", "pt", "en"), c.text);
  }
}

TEST_F(TranslatorTest, StalledServiceTimesOutAndTheNextOneAnswers) {
  // No time-out is set here, so the test waits for the translator's own read time-out. GTX would
  // answer with an error, but Lingva succeeds first and it is never asked.
  server.set_handler(scripted({stall(), lingva_ok("Good morning"), status(500)}));
  const auto [text, service, attempts] = SubtitleTranslator::_translate_single_text_with_status("Bom dia", "pt", "en");
  EXPECT_EQ(text, "Good morning");
  EXPECT_EQ(service, "Lingva");
  EXPECT_EQ(attempts, Strings{"MyMemory:timeout"});
  EXPECT_EQ(services_asked(server.requests()), (Strings{"mm", "lingva"}));
}

// The read guard measures silence, not the length of the whole answer.
TEST_F(TranslatorTest, ReadGuardEndsSilenceButNotASlowFlowingAnswer) {
  HttpClient::Options options;
  options.read_timeout = std::chrono::milliseconds(1000);

  Reply slow;
  // Seven pieces, each 300 ms after the one before, take 2100 ms. A limit of 1000 ms on the whole
  // answer would cut this off, while one on silence is restarted by each piece. The trailing
  // blanks prolong the flow and leave the JSON valid.
  slow.pieces = {R"({"transl)", R"(ation":)", R"("Good )", R"(morning"})", " ", " ", " "};
  slow.gap = std::chrono::milliseconds(300);  // about 2 s in all, never 1 s silent
  server.set_handler([&](const TestHttpServer::Request&) { return slow; });
  const auto flowing = HttpClient::get(server.base_url("/lingva/api/v1/pt/en/x"), options);
  EXPECT_EQ(flowing.error, "");
  EXPECT_EQ(flowing.status, 200);
  EXPECT_EQ(flowing.body, R"({"translation":"Good morning"}   )");

  // The server sends a head that announces more than these bytes, then the bytes, then nothing.
  // The guard must therefore also fire after data has arrived, not just while waiting for the
  // first byte.
  Reply partial = body(R"({"translation":"Go)");
  partial.mode = Reply::Mode::stall;  // some bytes, then silence
  server.set_handler([&](const TestHttpServer::Request&) { return partial; });
  EXPECT_EQ(HttpClient::get(server.base_url("/lingva/api/v1/pt/en/x"), options).error, "timeout");
}

// A response body is read up to a bound: announced or not, a larger one ends the transfer.
TEST_F(TranslatorTest, ResponseBodiesAreBounded) {
  HttpClient::Options options;
  // The bound is inclusive: 1000 bytes pass and 1001 fail.
  options.max_body_bytes = 1000;
  struct Case {
    const char* name;
    std::size_t size;
    // When false there is no Content-Length, so the client can find the excess only by counting
    // the bytes it receives.
    bool announced;
    bool in_pieces;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"at the bound", 1000, true, false, ""},
      {"at the bound, unannounced, in pieces", 1000, false, true, ""},
      {"one byte over", 1001, true, false, "too_large"},
      {"one byte over, unannounced", 1001, false, false, "too_large"},
      {"far over, unannounced, in pieces", 50000, false, true, "too_large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply reply;
    reply.announce_length = c.announced;
    const std::string text(c.size, 'y');
    if (c.in_pieces) {
      // substr shortens the last piece: 1000 bytes become 300, 300, 300 and 100, and 50000 bytes
      // become 167 pieces.
      for (std::size_t at = 0; at < text.size(); at += 300) reply.pieces.push_back(text.substr(at, 300));
    } else {
      reply.body = text;
    }
    server.set_handler([&](const TestHttpServer::Request&) { return reply; });
    const auto response = HttpClient::get(server.base_url("/lingva/x"), options);
    EXPECT_EQ(response.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(response.body, text);
    } else {
      // A body over the bound is dropped whole; the part read before the limit is not handed back.
      EXPECT_TRUE(response.body.empty());
    }
  }
  // The oversized answer in the fallback cases is 5 MiB and relies on being above this default;
  // raising it past that size would change what that case tests.
  EXPECT_EQ(HttpClient::Options{}.max_body_bytes, 4u * 1024 * 1024);
}

// ---- requests ----------------------------------------------------------------

TEST_F(TranslatorTest, RequestsCarryTheEncodedTrimmedTextAndTheUserAgent) {
  struct Case {
    std::string segment_text;
    std::string encoded;
    // Differs from the query form when a level consists of dots alone, as such levels have a
    // meaning in a path and none in a query.
    std::string lingva_text;  // the text part of the Lingva path
  };
  // Trimming covers Unicode blanks such as U+00A0 and U+3000 as well as ASCII ones. Letters,
  // digits, slash and _ . - ~ stay as they are, and the rest is encoded byte by byte in UTF-8: é
  // becomes %C3%A9, a space %20 and a plus %2B. Dots within a longer level, as in "_.-~ ok", need
  // no escape even for Lingva.
  const std::vector<Case> cases = {
      {" a/b c~é|?&=+", "a/b%20c~%C3%A9%7C%3F%26%3D%2B", "a/b%20c~%C3%A9%7C%3F%26%3D%2B"},
      {" Olá, tudo bem? Ação & reação\n", "Ol%C3%A1%2C%20tudo%20bem%3F%20A%C3%A7%C3%A3o%20%26%20rea%C3%A7%C3%A3o",
       "Ol%C3%A1%2C%20tudo%20bem%3F%20A%C3%A7%C3%A3o%20%26%20rea%C3%A7%C3%A3o"},
      {"\u00a0\tSão Paulo / Coração ~ já\u3000", "S%C3%A3o%20Paulo%20/%20Cora%C3%A7%C3%A3o%20~%20j%C3%A1",
       "S%C3%A3o%20Paulo%20/%20Cora%C3%A7%C3%A3o%20~%20j%C3%A1"},
      {"100% _.-~ ok", "100%25%20_.-~%20ok", "100%25%20_.-~%20ok"},
      {"linha\tdois\"\\#", "linha%09dois%22%5C%23", "linha%09dois%22%5C%23"},
      {"日本語", "%E6%97%A5%E6%9C%AC%E8%AA%9E", "%E6%97%A5%E6%9C%AC%E8%AA%9E"},
      // Dot-only levels would leave the translation path once resolved.
      {"../../admin/./x", "../../admin/./x", "%2E%2E/%2E%2E/admin/%2E/x"},
  };
  // The first two services fail on purpose, so that one call reaches all three and shows the URL
  // built for each.
  server.set_handler(scripted({status(500), status(500), gtx_ok({"ok"})}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.segment_text);
    server.clear_requests();
    const auto out = SubtitleTranslator::translate_segments({{1.0, 2.0, c.segment_text}}, "en", "pt");
    ASSERT_EQ(out.size(), 1u);
    // The result starts with one space whatever the input began with; the Japanese case has no
    // leading blank and still gives " ok".
    EXPECT_EQ(out[0].text, " ok");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The bar between the language codes is sent unencoded, unlike a bar in the text, which
    // becomes %7C.
    EXPECT_EQ(requests[0].target, "/mm/get?q=" + c.encoded + "&langpair=pt|en");
    EXPECT_EQ(requests[1].target, "/lingva/api/v1/pt/en/" + c.lingva_text);
    EXPECT_EQ(requests[2].target, "/gtx/translate_a/single?client=gtx&sl=pt&tl=en&dt=t&q=" + c.encoded);
    for (const auto& r : requests) {
      EXPECT_EQ(r.method, "GET");
      // A missing header is compared as an empty string, so it is reported as a mismatch instead
      // of at() throwing.
      EXPECT_EQ(r.headers.count("user-agent") ? r.headers.at("user-agent") : "", kUserAgent);
    }
  }
}

TEST_F(TranslatorTest, LanguageCodesFallBackToPortugueseAndEnglish) {
  struct Case {
    std::string source;
    std::string target;
    std::string pair;
  };
  // A code that is not accepted becomes pt as source and en as target, so "ja" to "en" is sent as
  // pt|en. Such codes never reach the URL, which keeps "en&x=1" from adding a parameter. The test
  // for equal languages uses the codes as passed: "ja" to "pt" is sent although both end up as pt.
  const std::vector<Case> cases = {
      {"fr", "de", "fr|de"}, {"ja", "en", "pt|en"}, {"ja", "pt", "pt|pt"},  // not equal as passed, so it is sent
      {"es", "xx", "es|en"}, {"", "it", "pt|it"},   {"PT", "pt", "pt|pt"}, {"en&x=1", "es|", "pt|en"},
  };
  server.set_handler(scripted({mymemory_ok("ok"), status(500), status(500)}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.target);
    server.clear_requests();
    const auto [segments, report] = SubtitleTranslator::translate_segments({{0.0, 1.0, " Bom dia"}}, c.target, c.source,
                                                                           nullptr, SubtitleTranslator::return_report);
    EXPECT_EQ(report.translated, 1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/mm/get?q=Bom%20dia&langpair=" + c.pair);
  }
}

// ---- translate_segments --------------------------------------------------------

TEST_F(TranslatorTest, MixedRunReportsCountsProgressAndLogsOnlyCounts) {
  // Chooses by text as well as by service, so that each segment of one run ends differently: a
  // warning then Lingva, errors everywhere, the first service, the last service, and answers
  // without text.
  server.set_handler([](const TestHttpServer::Request& request) {
    const std::string service = service_of(request.target);
    const std::string text = text_of(request.target);
    // The text is compared in its trimmed and percent-encoded form, as it stands in the request.
    if (text == "Ol%C3%A1%20mundo") {
      if (service == "mm") return mymemory_ok("MYMEMORY WARNING: quota");
      if (service == "lingva") return lingva_ok("Hello world");
    }
    if (text == "Bom%20dia" && service == "mm") return mymemory_ok("Good morning");
    if (text == "Tchau" && service == "gtx") return gtx_ok({"Bye"});
    if (text == "Nada") {
      if (service == "mm") return mymemory_ok("");
      if (service == "lingva") return body("{}");
      return body("[[]]");
    }
    if (text == "Falha%20total") return status(service == "mm" ? 500 : service == "lingva" ? 404 : 429);
    // Also covers "Tchau" at the first two services, which is what sends it on to GTX.
    return status(500);
  });

  const std::vector<Segment> input = {
      {0.0, 1.5, " Olá mundo"}, {1.5, 2.0, "   "},    {2.0, 3.25, " Falha total"},
      {3.25, 4.0, " Bom dia"},  {4.0, 5.0, " Tchau"}, {5.0, 6.0, "Nada"},
  };
  std::vector<int> progress;
  const auto [segments, report] = SubtitleTranslator::translate_segments(
      input, "en", "pt", [&](int p) { progress.push_back(p); }, SubtitleTranslator::return_report);

  // Times are kept throughout. A failed segment keeps its words but still gets the leading space,
  // so "Nada" comes back as " Nada"; the blank one is returned untouched.
  const std::vector<Segment> expected = {
      {0.0, 1.5, " Hello world"},   {1.5, 2.0, "   "},  {2.0, 3.25, " Falha total"},
      {3.25, 4.0, " Good morning"}, {4.0, 5.0, " Bye"}, {5.0, 6.0, " Nada"},
  };
  EXPECT_EQ(segments, expected);
  // One call per segment, blank and failed ones included, with the fraction cut off: 1 of 6 is
  // 16.67 and gives 16, 4 of 6 is 66.67 and gives 66.
  EXPECT_EQ(progress, (std::vector<int>{16, 33, 50, 66, 83, 100}));

  EXPECT_EQ(report.total, 6);
  // The blank segment is in the total but neither translated nor failed, so 3 and 2 add up to 5 of
  // 6.
  EXPECT_EQ(report.translated, 3);
  EXPECT_EQ(report.failed, 2);
  // Services are listed in the order of their first success: segment 1 by Lingva, segment 4 by
  // MyMemory, segment 5 by GTX.
  EXPECT_EQ(report.providers,
            (std::vector<std::pair<std::string, int>>{{"Lingva", 1}, {"MyMemory", 1}, {"Google GTX", 1}}));
  // Positions count from 1 and include the blank segment. The sixth has an empty list because all
  // three services answered properly, just without a text.
  const std::vector<TranslationReport::SegmentError> errors = {
      {3, {"MyMemory:http_500", "Lingva:http_404", "Google GTX:http_429"}},
      {6, {}},
  };
  EXPECT_EQ(report.errors, errors);

  // The blank segment sent nothing; every other segment went to MyMemory first.
  const auto requests = server.requests();
  // By segment: two requests for "Olá mundo", three for "Falha total", one for "Bom dia", three
  // for "Tchau" and three for "Nada", twelve in all.
  EXPECT_EQ(services_asked(requests),
            (Strings{"mm", "lingva", "mm", "lingva", "gtx", "mm", "mm", "lingva", "gtx", "mm", "lingva", "gtx"}));

  const auto records = log->records();
  // One summary for the whole run, not a record for each failed segment or attempt.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, spdlog::level::warn);
  EXPECT_EQ(records[0].logger, "kelvaro_pro.core.translator");
  EXPECT_EQ(records[0].message, "Tradução terminou com 2 falha(s) em 6 segmento(s); conteúdo não é registrado no log.");
  // The search is case-sensitive, so "Falha" from the input does not match the "falha(s)" of the
  // message itself.
  for (const char* text : {"Olá", "Falha", "Bom", "Tchau", "Nada", "Hello", "Good", "Bye"}) {
    EXPECT_EQ(records[0].message.find(text), std::string::npos) << text;
  }
}

TEST_F(TranslatorTest, SuccessfulRunLogsNothingAndPlainOverloadReturnsSegmentsOnly) {
  server.set_handler(scripted({mymemory_ok("Hi"), status(500), status(500)}));
  const std::vector<Segment> out =
      SubtitleTranslator::translate_segments({{0.5, 1.0, " Oi"}, {1.0, 2.0, "Oi "}}, "en", "pt");
  // "Oi " has its blank at the end, yet its translation gets the space in front like the other.
  EXPECT_EQ(out, (std::vector<Segment>{{0.5, 1.0, " Hi"}, {1.0, 2.0, " Hi"}}));
  EXPECT_TRUE(log->records().empty());
}

TEST_F(TranslatorTest, EqualLanguagesAndEmptyInputSendNothing) {
  const std::vector<Segment> input = {{0.0, 1.0, " Bom dia"}, {1.0, 2.0, "  "}, {2.0, 3.0, "sem espaço"}};
  // "ja" is not an accepted code, but equal codes are recognised before any replacement, so it
  // takes the same path as "pt".
  for (const std::string code : {"pt", "ja"}) {
    SCOPED_TRACE(code);
    int calls = 0;
    const auto [segments, report] = SubtitleTranslator::translate_segments(
        input, code, code, [&](int) { ++calls; }, SubtitleTranslator::return_report);
    // Nothing is trimmed or prefixed on this path: "sem espaço" stays without a leading space.
    EXPECT_EQ(segments, input);
    // All three count as translated here, even the blank one, which a run that sends requests
    // would leave out of that count.
    EXPECT_EQ(report.to_json(), Json::parse(R"({"total":3,"translated":3,"failed":0,
                                                "providers":{"identity":3},"errors":[]})"));
    EXPECT_EQ(calls, 0);
  }

  int calls = 0;
  const auto [segments, report] = SubtitleTranslator::translate_segments(
      {}, "en", "pt", [&](int) { ++calls; }, SubtitleTranslator::return_report);
  EXPECT_TRUE(segments.empty());
  // The languages differ, so this is the result for an empty list itself and no "identity"
  // provider appears.
  EXPECT_EQ(report.to_json(), Json::parse(R"({"total":0,"translated":0,"failed":0,"providers":{},"errors":[]})"));
  EXPECT_TRUE(SubtitleTranslator::translate_segments({}, "en", "pt").empty());
  EXPECT_EQ(calls, 0);

  // The record is not cleared anywhere in this test, so this covers the equal-language runs and
  // both empty ones.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(log->records().empty());
}

TEST_F(TranslatorTest, ProgressTruncatesInDoublePrecisionAndEndsAt100) {
  // Blank segments report progress without any request; only the last is sent.
  std::vector<Segment> input(100, Segment{0.0, 0.0, " "});
  input.back().text = " fim";
  server.set_handler(scripted({mymemory_ok("end"), status(500), status(500)}));

  std::vector<int> progress;
  const auto [segments, report] = SubtitleTranslator::translate_segments(
      input, "en", "pt", [&](int p) { progress.push_back(p); }, SubtitleTranslator::return_report);

  ASSERT_EQ(progress.size(), 100u);
  // Index i holds the value after i + 1 segments. Integer arithmetic would give 29 here; the
  // double falls just short and is cut to 28, the same value as at index 27.
  EXPECT_EQ(progress[28], 28);  // 29 / 100 * 100 = 28.999999999999996
  EXPECT_EQ(progress[56], 56);  // 57 / 100 * 100 = 56.99999999999999
  EXPECT_EQ(progress[57], 57);
  EXPECT_EQ(progress[99], 100);
  // Sorted allows repeats, which truncation produces: 28 and 56 each occur twice, and 29 is
  // skipped.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(report.total, 100);
  // The 99 blank segments are in neither count, so the one segment sent accounts for the whole
  // result.
  EXPECT_EQ(report.translated, 1);
  EXPECT_EQ(report.failed, 0);
  EXPECT_EQ(segments.back().text, " end");
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
