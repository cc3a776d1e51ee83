/*
 * Exercises web requests end to end against a local HTTP server, file URLs and a TLS server. A
 * test gives the server its files, handlers and faults, starts it, sets up a request and sends it.
 * It then runs the manager's polls until the request is done, and looks at the result kind, error
 * text, status, body and any files left on disk. Settings have to come before Send, and a request
 * can be sent once. The manager, its poll budget and the default body limit are shared by the
 * whole process, so a test that changes them must not leave them changed.
 */
#include "fenwix/engine/WebRequest.h"

#include "support/ConsoleCapture.h"
#include "engine/WebRequestTestLoop.h"
#include "support/Files.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using Engine::WebRequest;
using Engine::WebRequestManager;
using FenwixTest::HttpTestServer;
using FenwixTest::RunFramesUntil;
using FenwixTest::RunUntilDone;
using Result = Engine::WebRequest::Result;

namespace {

using namespace FenwixTest;

// Runs one GET from start to end. It expects the request to end, not to succeed, so callers can
// use it for failures and check the result themselves. Tests that need more than a timeout build
// their request by hand.
Engine::WebRequestHandle Fetch(const std::string& url, int timeout = 0) {
    auto request = WebRequest::Get(url);
    request->SetTimeout(timeout);
    request->Send();
    EXPECT_TRUE(RunUntilDone(request)) << url;
    return request;
}

} // namespace

TEST(WebRequest, GetSendsHeadersAndReturnsStatusHeadersAndBody) {
    HttpTestServer server;
    server.Handle("GET", "/hello", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Echo", req.get_header_value("X-Token"));
        // The explicit length 8 keeps the zero byte and what follows it; without it the string
        // would stop after "hi". The checks on Data(), Bytes() and Content-Length below rely on
        // those 8 bytes.
        res.set_content(std::string("hi\0there", 8), "application/octet-stream");
    });
    server.Start();

    auto request = WebRequest::Get(server.Url("/hello"));
    request->SetRequestHeader("X-Token", "abc 123");
    request->SetRequestHeader("x-token", "replaced"); // same header, any case: the last value wins
    request->Send();
    ASSERT_TRUE(RunUntilDone(request));

    EXPECT_EQ(request->GetResult(), Result::Success);
    EXPECT_EQ(request->Error(), "");
    EXPECT_EQ(request->ResponseCode(), 200);
    // Response headers are found whatever the case of the name, as request headers are.
    EXPECT_EQ(request->GetResponseHeader("x-echo"), "replaced");
    EXPECT_EQ(request->GetResponseHeader("X-ECHO"), "replaced");
    EXPECT_EQ(request->GetResponseHeader("Content-Length"), "8");
    // A header that was not sent gives no value at all, which a caller can tell from a header sent
    // with an empty value.
    EXPECT_FALSE(request->GetResponseHeader("X-Absent").has_value());
    EXPECT_EQ(request->Data(), std::string("hi\0there", 8));
    EXPECT_EQ(request->Bytes().size(), 8u);
    EXPECT_EQ(request->DownloadProgress(), 1.0f);
    EXPECT_EQ(request->Progress(), 1.0f);

    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("X-Token"), "replaced");
}

TEST(WebRequest, PostSendsBodyBytesAndContentType) {
    HttpTestServer server;
    server.Handle("POST", "/order", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("{\"code\":100000,\"len\":" + std::to_string(req.body.size()) + "}", "application/json");
    });
    server.Start();

    // Large enough that a client would otherwise ask "Expect: 100-continue" first.
    std::string body = std::string("{\"a\":\"\0\"}", 9) + std::string(5000, 'x');
    auto request = WebRequest::Post(server.Url("/order"), body, "application/json;charset=utf-8");
    request->SetRequestHeader("Authorization", "token-1");
    request->Send();
    ASSERT_TRUE(RunUntilDone(request));

    EXPECT_EQ(request->Error(), "");
    // The body is 9 bytes of JSON with a zero byte inside, plus 5000 filler bytes. The 5009 echoed
    // by the server shows that the zero byte did not cut the body short.
    EXPECT_EQ(request->Text(), "{\"code\":100000,\"len\":5009}");
    auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, body);
    EXPECT_EQ(seen[0].Header("Content-Type"), "application/json;charset=utf-8");
    EXPECT_EQ(seen[0].Header("Authorization"), "token-1");
    EXPECT_EQ(seen[0].Header("Expect"), "");
}

TEST(WebRequest, HeadReturnsHeadersWithoutBody) {
    HttpTestServer server;
    server.SetFile("/big.bin", Pattern(100000));
    server.Start();

    auto request = WebRequest::Head(server.Url("/big.bin"));
    request->Send();
    ASSERT_TRUE(RunUntilDone(request));
    EXPECT_EQ(request->Error(), "");
    EXPECT_EQ(request->ResponseCode(), 200);
    // The length is that of the body a GET would bring. Receiving none of it must not count as a
    // transfer cut short.
    EXPECT_EQ(request->GetResponseHeader("Content-Length"), "100000");
    EXPECT_TRUE(request->Data().empty());
}

TEST(WebRequest, HttpErrorStatusesAreErrorsThatKeepTheBody) {
    struct Case {
        int status;
        std::string error;
    };
    const Case cases[] = {
        {400, "HTTP/1.1 400 Bad Request"},
        {403, "HTTP/1.1 403 Forbidden"},
        {404, "HTTP/1.1 404 Not Found"},
        {500, "HTTP/1.1 500 Internal Server Error"},
        {503, "HTTP/1.1 503 Service Unavailable"},
    };
    HttpTestServer server;
    for (const auto& c : cases) {
        // Each path has both a file and a fault, and the fault wins: the body that comes back is
        // "fault 400", not "content".
        server.SetFile("/s" + std::to_string(c.status), "content");
        server.SetFault("/s" + std::to_string(c.status), HttpTestServer::Fault::Status(c.status));
    }
    server.Start();

    for (const auto& c : cases) {
        auto request = Fetch(server.Url("/s" + std::to_string(c.status)));
        // The server did answer, so this is a protocol error and not a connection error, and
        // status and body stay readable for the caller.
        EXPECT_EQ(request->GetResult(), Result::ProtocolError) << c.status;
        EXPECT_EQ(request->ResponseCode(), c.status);
        EXPECT_EQ(request->Error(), c.error);
        EXPECT_EQ(request->Text(), "fault " + std::to_string(c.status));
    }
    // A path the server does not have.
    auto missing = Fetch(server.Url("/nothing-here"));
    EXPECT_EQ(missing->ResponseCode(), 404);
    EXPECT_EQ(missing->Error(), "HTTP/1.1 404 Not Found");
}

TEST(WebRequest, TransportFailuresAreConnectionErrors) {
    HttpTestServer server;
    server.SetFile("/stall", "never sent in time");
    // The server stays silent far longer than the 1 s limits below, so it has to be the client's
    // own limit that ends the request.
    server.SetFault("/stall", HttpTestServer::Fault::Stall(std::chrono::seconds(20)));
    server.SetFile("/stall-mid", Pattern(200000));
    server.SetFault("/stall-mid", HttpTestServer::Fault::StallMidBody(std::chrono::seconds(20)));
    server.SetFile("/cut", Pattern(200000));
    server.SetFault("/cut", HttpTestServer::Fault::CloseMidBody(1000));
    server.Start();

    struct Case {
        std::string url;
        int timeout;
        std::string errorStart;
    };
    const Case cases[] = {
        // The time-out covers the whole request, also after the body has started.
        {server.Url("/stall"), 1, "Request timeout"},
        {server.Url("/stall-mid"), 1, "Request timeout"},
        {server.Url("/cut"), 0, "Connection closed before the response was complete"},
        {"http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/x", 0, "Cannot connect to destination host"},
        {"ftp://127.0.0.1/x", 0, "Unsupported protocol"},
    };
    for (const auto& c : cases) {
        auto request = Fetch(c.url, c.timeout);
        EXPECT_EQ(request->GetResult(), Result::ConnectionError) << c.url;
        // rfind with position 0 can match only at the very start, so this is a prefix test: the
        // text may go on with details that differ from system to system.
        EXPECT_EQ(request->Error().rfind(c.errorStart, 0), 0u) << c.url << ": " << request->Error();
        EXPECT_TRUE(request->IsDone());
    }
}

// A stall limit ends a request that receives nothing for that long, wherever it waits, and never
// one that keeps receiving, however long it takes; a whole-request limit beside it still holds.
TEST(WebRequest, TheStallLimitEndsSilenceNotSlowness) {
    HttpTestServer server;
    const std::string body = Pattern(40);
    server.SetFile("/trickle", body);
    // Ten pieces, 300 ms apart: half as long again as the stall limit in all, and never near
    // two seconds without data (a loaded machine under a sanitizer can hold a piece back for a
    // good part of a second).
    server.SetFault("/trickle", HttpTestServer::Fault::Trickle(4, std::chrono::milliseconds(300)));
    server.SetFile("/silent", "never sent in time");
    server.SetFault("/silent", HttpTestServer::Fault::Stall(std::chrono::seconds(20)));
    server.SetFile("/stall-mid", Pattern(200000));
    server.SetFault("/stall-mid", HttpTestServer::Fault::StallMidBody(std::chrono::seconds(20)));
    server.Start();

    // `stall` limits the silence between two arrivals and `timeout` the whole request, both in
    // seconds. A `timeout` of 0 sets no whole limit, as the first case shows by taking about 3 s.
    struct Case {
        const char* name;
        std::string url;
        int stall;
        int timeout;
        std::string error; // empty: succeeds with the whole body
    };
    // The trickle appears twice. With a 2 s stall limit alone its gaps of 0.3 s are harmless and
    // the whole body arrives. With a whole limit of 1 s beside it the request ends part-way, and
    // the error has to name the timeout and not the stall.
    const Case cases[] = {
        {"slow but steady", server.Url("/trickle"), 2, 0, ""},
        {"no answer at all", server.Url("/silent"), 1, 0, "Request stalled: no data for 1 s"},
        {"stops mid-body", server.Url("/stall-mid"), 1, 0, "Request stalled: no data for 1 s"},
        {"slow past the whole limit", server.Url("/trickle"), 2, 1, "Request timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(c.url);
        request->SetStallTimeout(c.stall);
        request->SetTimeout(c.timeout);
        request->Send();
        ASSERT_TRUE(RunUntilDone(request));
        if (c.error.empty()) {
            EXPECT_EQ(request->GetResult(), Result::Success) << request->Error();
            EXPECT_EQ(request->Data(), body);
        } else {
            EXPECT_EQ(request->GetResult(), Result::ConnectionError);
            EXPECT_EQ(request->Error().rfind(c.error, 0), 0u) << request->Error();
        }
    }
}

// Both limits end a transfer; each names its own cause, whichever is reached first.
TEST(WebRequest, StallAndBodyLimitsEachNameTheirOwnCause) {
    HttpTestServer server;
    // No length announced: only the bytes that arrive can reach the body limit.
    server.Handle("GET", "/trickle", [](const httplib::Request&, httplib::Response& res) {
        // Sends 3000 bytes in 30 pieces of 100, waiting 100 ms before every piece but the first,
        // so the full body would take about 3 s. A limit of 1000 bytes is passed by the eleventh
        // piece after roughly one second, long before a 5 s stall limit could matter.
        res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
            if (offset >= 3000) {
                // Marks the regular end of a chunked body. Returning false instead would break the
                // connection off, and the client would see an incomplete response.
                sink.done();
                return true;
            }
            if (offset > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // The temporary string lives until the end of the full expression, so its bytes stay
            // valid for the whole write.
            return sink.write(std::string(100, 't').data(), 100);
        });
    });
    server.SetFile("/stall-mid", Pattern(200000));
    server.SetFault("/stall-mid", HttpTestServer::Fault::StallMidBody(std::chrono::seconds(20)));
    server.Start();

    struct Case {
        const char* name;
        std::string url;
        std::uint64_t maxBody;
        int stall; // seconds; the trickle's gaps must stay well under it on a loaded sanitizer run
        Result result;
        std::string error;
    };
    // The 200000 bytes announced by the stalling path are over 1000, so the second case is refused
    // by its size before the 1 s of silence is up. In the third the limit is 1048576 bytes, which
    // the same body fits, so only the stall can end it.
    const Case cases[] = {
        {"too large while trickling", server.Url("/trickle"), 1000, 5, Result::DataProcessingError,
         "Response body larger than 1000 bytes"},
        {"announced too large, then stalls", server.Url("/stall-mid"), 1000, 1, Result::DataProcessingError,
         "Response body larger than 1000 bytes"},
        {"stalls within the limit", server.Url("/stall-mid"), 1 << 20, 1, Result::ConnectionError,
         "Request stalled: no data for 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(c.url);
        request->SetStallTimeout(c.stall);
        request->SetMaxBodyBytes(c.maxBody);
        request->Send();
        ASSERT_TRUE(RunUntilDone(request));
        EXPECT_EQ(request->GetResult(), c.result);
        EXPECT_EQ(request->Error(), c.error);
    }
}

// curl caps a response's header lines and calls reaching the cap "out of memory".
TEST(WebRequest, AnOverlongResponseHeaderSaysSo) {
    HttpTestServer server;
    server.Handle("GET", "/long-header", [](const httplib::Request&, httplib::Response& res) {
        // One header line of 307200 bytes, enough on its own to reach curl's cap.
        res.set_header("X-Long", std::string(300 * 1024, 'h'));
        res.set_content("body", "text/plain");
    });
    server.Start();
    auto request = Fetch(server.Url("/long-header"));
    EXPECT_EQ(request->GetResult(), Result::ConnectionError);
    EXPECT_EQ(request->Error().rfind("Response headers too large", 0), 0u) << request->Error();
    // curl's own wording would send a reader looking for a memory problem, so it must not show up
    // anywhere in the text.
    EXPECT_EQ(request->Error().find("Out of memory"), std::string::npos) << request->Error();
}

TEST(WebRequest, TextIsDecodedWithTheDeclaredCharset) {
    struct Case {
        std::string contentType;
        std::string body;
        std::string text;
    };
    // Text() turns the body into UTF-8 according to the charset in the Content-Type: the single
    // byte E9 sent as ISO-8859-1 comes out as C3 A9. The name may be quoted, in any case, and
    // followed by other parameters. With a name that is not accepted the bytes pass through
    // unchanged, so the result is not certain to be valid UTF-8.
    const Case cases[] = {
        {"text/plain; charset=ISO-8859-1", "caf\xE9 \xFC\xDF", "caf\xC3\xA9 \xC3\xBC\xC3\x9F"},
        {"text/plain;charset=\"iso-8859-1\"", "\xE9", "\xC3\xA9"},
        {"text/html; charset=latin1; q=1", "\xE9", "\xC3\xA9"},
        {"text/plain; charset=windows-1252", "\x80 \x93quoted\x94", "\xE2\x82\xAC \xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"text/plain; charset=utf-8", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"application/json", "caf\xC3\xA9", "caf\xC3\xA9"},          // none named: UTF-8
        {"text/plain; charset=x-no-such-charset", "ab\xE9", "ab\xE9"}, // unknown: bytes as they are
        {"text/plain; charset=Shift_JIS", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"text/plain; charset=utf-16le", std::string("h\0i\0", 4), "hi"},
        {"text/plain; charset=windows-1251", "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"text/plain; charset=euc-kr", "\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // undecodable bytes
        // Converters outside the web's charsets are not used even where the system has them.
        {"text/plain; charset=ebcdic-us", "\xC1", "\xC1"},
        {"text/plain; charset=utf-8//translit", "\xC1", "\xC1"},
    };
    HttpTestServer server;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // One path per case, because the content type is stored with the file.
        server.SetFile("/t" + std::to_string(i), cases[i].body, cases[i].contentType);
    }
    server.Start();
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto request = Fetch(server.Url("/t" + std::to_string(i)));
        EXPECT_EQ(request->Text(), cases[i].text) << cases[i].contentType;
        // Decoding works on the result of Text() alone; Data() must stay usable for hashes and
        // binary content whatever charset the server declares.
        EXPECT_EQ(request->Data(), cases[i].body) << "the bytes stay as received";
    }
}

TEST(WebRequest, FileUrlsReadLocalFiles) {
    ScratchDir dir("fenwix-web-");
    std::string content = Pattern(300000, 7);
    WriteFile(dir.path() / "Packages.manifest", content);

    // Also with no poll budget at all: a local read must never be cut short by a pause.
    PollBudget pollBudget(PollBudget::kDefault);
    // 4000 microseconds is an ordinary budget, while 0 pauses an HTTP transfer after each chunk.
    // At 300000 bytes the file is large enough that a read ended by such a pause would show as a
    // short body.
    for (int budget : {4000, 0}) {
        pollBudget.Set(std::chrono::microseconds(budget));
        auto ok = Fetch("file://" + (dir.path() / "Packages.manifest").string());
        EXPECT_EQ(ok->GetResult(), Result::Success);
        EXPECT_EQ(ok->Error(), "");
        // A file has no HTTP status. A successful read reports 200 all the same, so callers can
        // treat both kinds of URL alike, and a failed one reports 0.
        EXPECT_EQ(ok->ResponseCode(), 200);
        EXPECT_EQ(ok->Data().size(), content.size()) << "budget " << budget;
        EXPECT_EQ(ok->Data(), content);
    }

    auto missing = Fetch("file://" + (dir.path() / "absent.bin").string());
    EXPECT_EQ(missing->GetResult(), Result::ConnectionError);
    EXPECT_EQ(missing->ResponseCode(), 0);
    EXPECT_EQ(missing->Error().rfind("Cannot read file", 0), 0u) << missing->Error();
    // The text has to name the file, since several requests may fail in the same frame.
    EXPECT_NE(missing->Error().find("absent.bin"), std::string::npos) << missing->Error();
}

TEST(WebRequest, ManyParallelRequestsAllComplete) {
    HttpTestServer server;
    const int count = 64;
    for (int i = 0; i < count; ++i) {
        // Each body has its own length, from 20000 up to 82811 bytes, and its own pattern, so data
        // delivered to the wrong request would be noticed.
        server.SetFile("/p/" + std::to_string(i), Pattern(20000 + i * 997, i));
    }
    server.Start();

    std::vector<Engine::WebRequestHandle> requests;
    int completed = 0;
    for (int i = 0; i < count; ++i) {
        auto r = WebRequest::Get(server.Url("/p/" + std::to_string(i)));
        r->SetTimeout(60);
        r->OnCompleted([&completed](Engine::AsyncOperation&) { ++completed; });
        r->Send();
        requests.push_back(r);
    }
    // A request counts as active from Send on, before any poll has run.
    EXPECT_EQ(WebRequestManager::ActiveCount(), static_cast<size_t>(count));
    ASSERT_TRUE(RunFramesUntil([&] { return completed == count; }));
    EXPECT_EQ(WebRequestManager::ActiveCount(), 0u);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(requests[i]->Error(), "") << i;
        EXPECT_EQ(requests[i]->Data(), Pattern(20000 + i * 997, i)) << i;
        // Exactly one request per path: nothing was sent twice, not even with 64 transfers
        // competing.
        EXPECT_EQ(server.RequestCount("/p/" + std::to_string(i)), 1) << i;
    }
}

TEST(WebRequest, AbortEndsTheRequestOnce) {
    HttpTestServer server;
    server.SetFile("/slow", Pattern(100000));
    server.SetFault("/slow", HttpTestServer::Fault::StallMidBody(std::chrono::seconds(30)));
    server.Start();

    auto request = WebRequest::Get(server.Url("/slow"));
    int calls = 0;
    request->OnCompleted([&calls](Engine::AsyncOperation&) { ++calls; });
    request->Send();
    // Half the body arrives, then the server stalls: progress shows where it stands.
    ASSERT_TRUE(RunFramesUntil([&] { return request->DownloadedBytes() >= 50000; }));
    EXPECT_FALSE(request->IsDone());
    // 50000 of the 100000 announced bytes. The check also pins down that the server stalled at the
    // half and that nothing beyond it was counted.
    EXPECT_FLOAT_EQ(request->DownloadProgress(), 0.5f);

    // Abort completes the request on the spot: the callback has run and the manager has let go of
    // the request before the call returns, with no poll in between.
    request->Abort();
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->GetResult(), Result::Aborted);
    EXPECT_EQ(request->Error(), "Request aborted");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(WebRequestManager::ActiveCount(), 0u);
    // Neither a second Abort nor later polls may complete the request again, or code waiting for
    // it would run twice.
    request->Abort();
    for (int i = 0; i < 5; ++i) {
        WebRequestManager::Poll();
    }
    EXPECT_EQ(calls, 1);
}

TEST(WebRequest, DownloadPathGetsTheWholeBodyOrKeepsItsOldContent) {
    ScratchDir dir("fenwix-web-");
    HttpTestServer server;
    std::string content = Pattern(3 * 1024 * 1024, 3);
    for (const char* p : {"/ok", "/missing", "/cut", "/wrong-status"}) {
        server.SetFile(p, content);
    }
    // The path was given a file in the loop above and loses it here, so the server answers 404.
    server.RemoveFile("/missing");
    server.SetFault("/cut", HttpTestServer::Fault::CloseMidBody());
    server.SetFault("/wrong-status", HttpTestServer::Fault::Status(500));
    server.Start();

    struct Case {
        std::string path;
        bool succeeds;
    };
    const Case cases[] = {{"/ok", true}, {"/missing", false}, {"/cut", false}, {"/wrong-status", false}};
    for (const auto& c : cases) {
        // Drops the slash from the path: "/ok" becomes "fileok.tmp". The common ending matters
        // below, where any other extension in the folder counts as a leftover.
        fs::path target = dir.path() / ("file" + c.path.substr(1) + ".tmp");
        WriteFile(target, "previous");
        auto request = WebRequest::Get(server.Url(c.path));
        request->SetDownloadPath(target.string());
        request->Send();
        ASSERT_TRUE(RunUntilDone(request));
        // An empty error text stands for success, so one comparison covers the good case and the
        // three bad ones.
        EXPECT_EQ(request->Error().empty(), c.succeeds) << c.path << ": " << request->Error();
        EXPECT_TRUE(request->Data().empty()) << "the body went to the file, not to memory";
        // The target holds the whole new body or its old content and nothing in between. That also
        // goes for error pages: the body of a 404 or a 500 must not replace the file.
        EXPECT_EQ(ReadFile(target), c.succeeds ? content : "previous") << c.path;
    }
    // Nothing but the targets is left behind.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().extension(), ".tmp") << e.path();
        ++files;
    }
    // Four cases, four targets: besides leaving nothing extra, a failed download must not have
    // deleted the old file.
    EXPECT_EQ(files, std::size(cases));
}

TEST(WebRequest, UnwritableDownloadPathFailsInAPollNotInSend) {
    ScratchDir dir("fenwix-web-");
    auto request = WebRequest::Get("file:///etc/hostname");
    request->SetDownloadPath((dir.path() / "no-such-folder" / "x.bin").string());
    // The folder does not exist, so the download file cannot be opened. Send neither throws nor
    // completes the request for that; the failure is kept for the next poll.
    request->Send();
    EXPECT_FALSE(request->IsDone()) << "callbacks registered after Send() must still run";
    bool called = false;
    request->OnCompleted([&called](Engine::AsyncOperation&) { called = true; });
    // A single poll is enough to deliver the failure, and the callback registered after Send gets
    // it.
    WebRequestManager::Poll();
    EXPECT_TRUE(called);
    EXPECT_EQ(request->GetResult(), Result::DataProcessingError);
    EXPECT_EQ(request->Error().rfind("Cannot write download file", 0), 0u) << request->Error();
    // A request stands for one transfer and cannot be sent again, not even after a failure. A
    // retry needs a new request.
    EXPECT_THROW(request->Send(), std::logic_error);
}

TEST(WebRequest, RedirectsAreFollowedOnlyToWebUrls) {
    ScratchDir dir("fenwix-web-");
    WriteFile(dir.path() / "secret.txt", "local secret");
    HttpTestServer server;
    server.SetFile("/target", "arrived", "text/plain");
    server.Handle("GET", "/to-web", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(server.Url("/target"));
        // Only the redirect response carries this header, so finding it on the finished request
        // would mean that headers of both responses had been mixed.
        res.set_header("X-First-Hop", "yes");
    });
    server.Handle("GET", "/to-file", [&](const httplib::Request&, httplib::Response& res) {
        // File URLs work when the caller asks for them, as shown earlier, but a server must not be
        // able to lead a web request to a local file. The request ends with an error, and the
        // file's text is not in the body.
        res.set_redirect("file://" + (dir.path() / "secret.txt").string());
    });
    server.Start();

    auto web = Fetch(server.Url("/to-web"));
    EXPECT_EQ(web->Error(), "");
    EXPECT_EQ(web->Text(), "arrived");
    EXPECT_FALSE(web->GetResponseHeader("X-First-Hop").has_value()) << "headers are the final response's";

    auto file = Fetch(server.Url("/to-file"));
    EXPECT_NE(file->Error(), "");
    EXPECT_EQ(file->Data().find("local secret"), std::string::npos);
}

TEST(WebRequest, HeadersThatWouldSplitTheRequestAreRefused) {
    struct Case {
        std::string name;
        std::string value;
    };
    // A line break in a value would end the header line and start another one, and a bare line
    // feed is refused like the full pair. A zero byte in the value is refused too, as are names
    // that are empty or contain a space, a colon or a line break.
    const Case cases[] = {
        {"X-A", "ok\r\nX-Injected: 1"},
        {"X-A", "ok\nX-Injected: 1"},
        {"X-A", std::string("ok\0x", 4)},
        {"X-A\r\nX-B", "v"},
        {"X A", "v"},
        {"X:A", "v"},
        {"", "v"},
    };
    for (const auto& c : cases) {
        auto request = WebRequest::Get("http://127.0.0.1/");
        // Refused when the header is set and not at Send, so the exception points at the caller
        // that passed the text. No request goes out, which is why this test needs no server.
        EXPECT_THROW(request->SetRequestHeader(c.name, c.value), std::invalid_argument) << c.name;
    }
    auto fine = WebRequest::Get("http://127.0.0.1/");
    // An empty value is a legal header and must not be confused with an empty name.
    EXPECT_NO_THROW(fine->SetRequestHeader("X-Empty", ""));
    EXPECT_NO_THROW(fine->SetRequestHeader("Authorization", "Bearer a.b-c_d~e+f/g="));
}

TEST(WebRequest, ThrowingCompletionCallbackDoesNotEscapeThePoll) {
    Engine::ConsoleCapture console;
    ScratchDir dir("fenwix-web-");
    WriteFile(dir.path() / "a.txt", "a");
    auto first = WebRequest::Get("file://" + (dir.path() / "a.txt").string());
    auto second = WebRequest::Get("file://" + (dir.path() / "a.txt").string());
    // The exception comes out of game code while the manager is completing requests. Were it to
    // leave the poll, the other request's completion could be lost with it.
    first->OnCompleted([](Engine::AsyncOperation&) { throw std::runtime_error("game code bug"); });
    bool secondDone = false;
    second->OnCompleted([&](Engine::AsyncOperation&) { secondDone = true; });
    first->Send();
    second->Send();
    EXPECT_NO_THROW(RunFramesUntil([&] { return first->IsDone() && second->IsDone(); }));
    EXPECT_TRUE(secondDone);
    // Caught but not swallowed: the message goes to the console, once.
    EXPECT_EQ(console.Count(Engine::LogType::Error, "game code bug"), 1u);
}

TEST(WebRequest, WaitServesTransfersDuringTheFrameSleep) {
    HttpTestServer server;
    const size_t size = 4 * 1024 * 1024;
    server.SetFile("/w", Pattern(size));
    server.Start();
    // Each poll takes one chunk, so most of the body can only come in during the waits; a Wait
    // that merely slept would leave it to thousands of polls.
    PollBudget noBudget(std::chrono::microseconds(0));
    auto request = WebRequest::Get(server.Url("/w"));
    request->Send();
    uint64_t duringPolls = 0, duringWaits = 0;
    // Each frame is one poll followed by one wait, as in a frame loop. Reading the byte count
    // around both calls shows which of them brought the data in. The bound of 2000 frames keeps a
    // stuck transfer from hanging the test.
    for (int frame = 0; frame < 2000 && !request->IsDone(); ++frame) {
        uint64_t before = request->DownloadedBytes();
        WebRequestManager::Poll();
        duringPolls += request->DownloadedBytes() - before;
        before = request->DownloadedBytes();
        WebRequestManager::Wait(std::chrono::milliseconds(5));
        duringWaits += request->DownloadedBytes() - before;
    }
    ASSERT_TRUE(request->IsDone());
    EXPECT_EQ(request->Error(), "");
    EXPECT_EQ(request->Data(), Pattern(size));
    // More than half of the 4 MiB has to arrive during the waits. The margin leaves room for the
    // chunk that each poll takes as well.
    EXPECT_GT(duringWaits, size / 2) << duringPolls << " bytes came in the polls";
}

TEST(WebRequest, PollBudgetPausesTransfersAndWaitResumesThem) {
    HttpTestServer server;
    const size_t size = 8 * 1024 * 1024;
    server.SetFile("/big", Pattern(size));
    server.Start();
    // No budget: every transfer takes one chunk per poll and is paused after it.
    PollBudget noBudget(std::chrono::microseconds(0));
    auto request = WebRequest::Get(server.Url("/big"));
    request->Send();
    // Stops as soon as something has arrived, so the transfer is left paused with nearly all of
    // its 8 MiB still to come.
    ASSERT_TRUE(RunFramesUntil([&] { return request->DownloadedBytes() > 0; }));
    uint64_t afterPolls = request->DownloadedBytes();
    EXPECT_LT(afterPolls, size);
    // The frame's idle time must serve the paused transfer too, not sleep past it.
    WebRequestManager::Wait(std::chrono::seconds(2));
    // One chunk per call could not bring in more than 1 MiB here, so passing means that the wait
    // resumed the paused transfer and kept serving it.
    EXPECT_GT(request->DownloadedBytes(), afterPolls + 1024 * 1024);
    ASSERT_TRUE(RunUntilDone(request));
    EXPECT_EQ(request->Data(), Pattern(size));
}

TEST(WebRequest, HttpsCertificatesAreChecked) {
    // A server with a self-signed certificate: nothing the system trusts vouches for it.
    httplib::SSLServer server(FENWIX_TEST_DIR "/fixtures/self-signed.crt", FENWIX_TEST_DIR "/fixtures/self-signed.key");
    ASSERT_TRUE(server.is_valid());
    server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("trusted?", "text/plain"); });
    // Binding comes before the thread starts, so the port is known here and no fixed number can
    // clash with another program.
    int port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until the server is stopped, so it needs a thread of its own. The
    // lambda refers to the local server, which must therefore outlive the thread.
    std::thread listener([&] { server.listen_after_bind(); });
    while (!server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto request = Fetch("https://127.0.0.1:" + std::to_string(port) + "/", 30);
    // Stopping comes first, because join would otherwise wait for a listening loop that does not
    // end. Fetch only EXPECTs, so this point is reached even when the request misbehaves; leaving
    // the test with the thread still joinable would terminate the process.
    server.stop();
    listener.join();
    // The connection ends during the TLS handshake, before any HTTP response, so it is a
    // connection error and no byte of the body may be there.
    EXPECT_EQ(request->GetResult(), Result::ConnectionError);
    EXPECT_EQ(request->Error().rfind("Certificate verification failed", 0), 0u) << request->Error();
    EXPECT_TRUE(request->Data().empty());
}

// The test server's own promises, which the updater's retry tests build on.
TEST(HttpTestServer, FaultsHitOnlyTheFirstRequestsOfAPath) {
    ScratchDir dir("fenwix-web-");
    fs::create_directories(dir.path() / "Packages");
    WriteFile(dir.path() / "Packages" / "abc", "package bytes");
    HttpTestServer server(dir.path());
    // The second argument is the number of requests the fault applies to: the first two get 503
    // and the third gets the file.
    server.SetFault("/Packages/abc", HttpTestServer::Fault::Status(503, 2));
    server.SetFile("/wrong", "right bytes");
    server.SetFault("/wrong", HttpTestServer::Fault::WrongBytes(1));
    server.Start();

    struct Case {
        std::string path;
        long status;
        std::string body;
    };
    // These are steps of one sequence and not independent cases: every request uses up part of the
    // fault set on its path, so their order decides the expected answers.
    const Case cases[] = {
        {"/Packages/abc", 503, "fault 503"},
        {"/Packages/abc", 503, "fault 503"},
        {"/Packages/abc", 200, "package bytes"},
        {"/Packages/abc", 200, "package bytes"},
        {"/wrong", 200, ""},  // first answer: same length, other bytes
        {"/wrong", 200, "right bytes"},
        {"/Packages/%2e%2e/Packages/abc", 404, "not found"}, // nothing outside the folder
    };
    for (const auto& c : cases) {
        auto r = Fetch(server.Url(c.path));
        EXPECT_EQ(r->ResponseCode(), c.status) << c.path;
        if (!c.body.empty()) {
            EXPECT_EQ(r->Data(), c.body) << c.path;
        } else {
            // The wrong answer has the right length of 11 bytes, so only a look at the content,
            // such as a hash, can tell it from the real file.
            EXPECT_EQ(r->Data().size(), std::string("right bytes").size());
            EXPECT_NE(r->Data(), "right bytes");
        }
    }
    EXPECT_EQ(server.RequestCount("/Packages/abc"), 4);
    EXPECT_EQ(server.RequestCount("/wrong"), 2);
    // 4 + 2 + 1: the request with the escaped dots is part of the total but is not counted under
    // "/Packages/abc".
    EXPECT_EQ(server.TotalRequests(), 7);
}

TEST(WebRequest, DownloadLeavesNoPartFilesBehind) {
    ScratchDir dir("fenwix-web-");
    HttpTestServer server;
    server.SetFile("/a", Pattern(500000, 1));
    server.SetFile("/b", Pattern(500000, 2));
    server.Start();
    fs::path target = dir.path() / "pkg.tmp";
    // What a killed process left: it is taken over, not kept beside the new one.
    WriteFile(dir.path() / "pkg.tmp.part", "half of an old download");

    auto first = WebRequest::Get(server.Url("/a"));
    first->SetDownloadPath(target.string());
    first->Send();
    // A second download to the same path at the same time gets its own partial file.
    auto second = WebRequest::Get(server.Url("/b"));
    second->SetDownloadPath(target.string());
    second->Send();
    ASSERT_TRUE(RunFramesUntil([&] { return first->IsDone() && second->IsDone(); }));
    EXPECT_EQ(first->Error(), "");
    EXPECT_EQ(second->Error(), "");
    std::string content = ReadFile(target);
    // Whichever download ends last decides the content. What counts is that it is one whole body
    // and not a mix, as two writers sharing a partial file could produce.
    EXPECT_TRUE(content == Pattern(500000, 1) || content == Pattern(500000, 2));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        names.push_back(e.path().filename().string());
    }
    // The leftover from before and both partial files are gone; the folder holds the target alone.
    EXPECT_EQ(names, std::vector<std::string>{"pkg.tmp"});
}

// A link planted under the part name is replaced, not followed: the file it points at stays as
// it was. (A full disk is shown on the download file itself, BaseDownloadFile tests.)
TEST(WebRequest, APlantedPartLinkIsNotFollowed) {
    ScratchDir dir;
    HttpTestServer server;
    const std::string body = Pattern(6 * 1024 * 1024, 4);
    server.SetFile("/big", body);
    server.Start();
    fs::path target = dir.path() / "pkg.tmp";
    WriteFile(target, "previous");
    fs::path victim = dir.path() / "outside";
    WriteFile(victim, "untouched");
    // The link sits exactly where the download puts its partial file. Opening that name for
    // writing in the ordinary way would follow it and overwrite the victim.
    fs::create_symlink(victim, target.string() + ".part");

    auto request = WebRequest::Get(server.Url("/big"));
    request->SetDownloadPath(target.string());
    request->Send();
    ASSERT_TRUE(RunUntilDone(request));
    EXPECT_EQ(request->GetResult(), Result::Success) << request->Error();
    EXPECT_TRUE(ReadFile(target) == body);
    EXPECT_EQ(ReadFile(victim), "untouched");
    // symlink_status looks at the name itself. A plain exists would follow a link and report false
    // for one whose target is gone, although the link was still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(target.string() + ".part")));
}

// The entry names what failed, and no error text when what was thrown has none.
TEST(WebRequest, ACallbackThrowingSomethingOtherThanAnExceptionIsLoggedToo) {
    Engine::ConsoleCapture console;
    ScratchDir dir;
    WriteFile(dir.path() / "a.txt", "a");
    const std::string url = "file://" + (dir.path() / "a.txt").string();
    auto request = WebRequest::Get(url);
    request->OnCompleted([](Engine::AsyncOperation&) { throw 42; });
    request->Send();
    EXPECT_NO_THROW(RunUntilDone(request));
    auto entries = console.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, Engine::LogType::Error);
    EXPECT_EQ(entries[0].text, "An operation's completion callback failed");
}

namespace {

// Serves an endless body at /endless (chunked, no length) and a tiny body that claims a huge
// Content-Length at /liar, and exactly `exact` bytes at /exact.
void ServeHugeBodies(HttpTestServer& server, size_t exact) {
    server.Handle("GET", "/endless", [](const httplib::Request&, httplib::Response& res) {
        // The provider does not call done(), so the response goes on until a write fails, for
        // example because the client has closed the connection.
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            // Built once and then only read, so several requests can be served from the same block
            // at the same time.
            static const std::string block(64 * 1024, 'x');
            return sink.write(block.data(), block.size());
        });
    });
    server.Handle("GET", "/liar", [](const httplib::Request&, httplib::Response& res) {
        // Announces 2^40 bytes, 1 TiB. The cast matters: shifting a plain int by 40 would be
        // undefined.
        res.set_content_provider(size_t(1) << 40, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     static const std::string block(64 * 1024, 'y');
                                     return sink.write(block.data(), block.size());
                                 });
    });
    // Captures the size by value, because the handler runs long after this function has returned
    // and its parameter is gone.
    server.Handle("GET", "/exact", [exact](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(exact, 'z'), "application/octet-stream");
    });
}

} // namespace

TEST(WebRequest, BodyLimitEndsEndlessAndOverAnnouncedBodiesWhereverTheyGo) {
    // 102400 bytes, the figure that the error text below repeats. The /exact path serves precisely
    // this many, so its cases show that a body of the limit's own size is still accepted.
    constexpr std::uint64_t kLimit = 100 * 1024;
    HttpTestServer server;
    ServeHugeBodies(server, kLimit);
    server.Start();
    TestSupport::ScratchDir dir;

    enum class Into { Memory, File, Observer };
    struct Case {
        const char* path;
        Into into;
        bool fails;
    };
    const Case cases[] = {
        {"/endless", Into::Memory, true}, {"/endless", Into::File, true}, {"/endless", Into::Observer, true},
        {"/liar", Into::Memory, true},    {"/liar", Into::File, true},    {"/exact", Into::Memory, false},
        {"/exact", Into::File, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " into " + std::to_string(static_cast<int>(c.into)));
        const std::string file = (dir.path() / "body.bin").string();
        // All cases share one file name, so a file left by a successful case would spoil the
        // checks that a failed one leaves nothing.
        std::filesystem::remove(file);
        std::uint64_t observed = 0;
        auto request = WebRequest::Get(server.Url(c.path));
        request->SetMaxBodyBytes(kLimit);
        if (c.into == Into::File) {
            request->SetDownloadPath(file);
        } else if (c.into == Into::Observer) {
            // With false the observer is the only place the bytes go. The limit has to hold here
            // as well, although nothing piles up in memory or on disk.
            request->SetBodyObserver([&observed](std::string_view chunk) { observed += chunk.size(); }, false);
        }
        request->Send();
        ASSERT_TRUE(RunUntilDone(request));
        if (!c.fails) {
            EXPECT_EQ(request->GetResult(), Result::Success) << request->Error();
            EXPECT_EQ(request->DownloadedBytes(), kLimit);
            continue;
        }
        EXPECT_EQ(request->GetResult(), Result::DataProcessingError);
        EXPECT_EQ(request->Error(), "Response body larger than 102400 bytes");
        // What lies past the limit is dropped before it is counted, stored or shown to the
        // observer, so none of the three figures may exceed it.
        EXPECT_LE(request->DownloadedBytes(), kLimit);
        EXPECT_LE(request->Data().size(), kLimit);
        EXPECT_LE(observed, kLimit);
        if (std::string(c.path) == "/liar") {
            // The length in the header is enough to refuse this response. Waiting for the body
            // would mean taking in up to 102400 bytes for nothing.
            EXPECT_EQ(request->DownloadedBytes(), 0u) << "refused on its announced length";
        }
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_FALSE(std::filesystem::exists(file + ".part"));
    }
}

TEST(WebRequest, BodyInMemoryHasADefaultLimitAndHeadIsNotLimitedByItsLength) {
    HttpTestServer server;
    ServeHugeBodies(server, 10);
    server.Start();
    // Also a check that no earlier test in this process left another default behind.
    EXPECT_EQ(WebRequest::DefaultMaxBodyBytes(), WebRequest::kDefaultMaxBodyBytes);
    // Process-wide: put back whatever happens.
    struct Restore {
        // A destructor, because the ASSERT_TRUE below returns from the test when it fails and
        // would skip a plain call at the end.
        ~Restore() { WebRequest::SetDefaultMaxBodyBytes(WebRequest::kDefaultMaxBodyBytes); }
    } restore;
    // 262144 bytes, as in the error text. Fetch sets no limit of its own, so its request falls
    // under this default.
    WebRequest::SetDefaultMaxBodyBytes(256 * 1024);

    auto endless = Fetch(server.Url("/endless"));
    EXPECT_EQ(endless->GetResult(), Result::DataProcessingError);
    EXPECT_EQ(endless->Error(), "Response body larger than 262144 bytes");

    // A HEAD answer announces the length of a body that never comes.
    auto head = WebRequest::Head(server.Url("/liar"));
    // One byte is allowed and 2^40 are announced, yet the request succeeds: for HEAD the announced
    // length is not held against the limit.
    head->SetMaxBodyBytes(1);
    head->Send();
    ASSERT_TRUE(RunUntilDone(head));
    EXPECT_EQ(head->GetResult(), Result::Success) << head->Error();
}

// Address space cannot be limited under the sanitizers: they reserve terabytes of shadow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FENWIX_TEST_ADDRESS_LIMIT 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Clang reports its sanitizers through __has_feature, the macros above cover compilers that define
// them directly. The test is nested because a compiler without __has_feature could not parse its
// use in the same condition that asks whether it exists.
#define FENWIX_TEST_ADDRESS_LIMIT 0
#endif
#endif
#ifndef FENWIX_TEST_ADDRESS_LIMIT
#define FENWIX_TEST_ADDRESS_LIMIT 1
#endif

#if FENWIX_TEST_ADDRESS_LIMIT
namespace {

// Runs in a process of its own: with the address space capped, an endless body kept in memory
// without any limit runs out of memory inside the transfer. Exit 0 when the request completed
// with an error and the process went on; a spinning one is ended by the alarm.
[[noreturn]] void OutOfMemoryInsideTheTransfer() {
    ::alarm(60);
    HttpTestServer server;
    ServeHugeBodies(server, 1);
    server.Start();
    long pages = 0;
    // The first number in this Linux file is the size of the process's address space in pages.
    std::ifstream("/proc/self/statm") >> pages;
    // What is mapped now plus 512 MiB. Measuring after the server has started keeps its memory
    // from using up the room meant for the response body, and a fixed figure could already be too
    // small at this point.
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (512ull << 20);
    const rlimit limit{room, room};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        // A code of its own for a limit that could not be set, so it is not taken for a failed
        // request, which exits with 1.
        std::_Exit(3);
    }
    // 0 switches the default limit off. With a limit in force the body would be refused for its
    // size and memory would not run out.
    WebRequest::SetDefaultMaxBodyBytes(0);
    auto request = WebRequest::Get(server.Url("/endless"));
    request->Send();
    const bool done = RunFramesUntil([&] { return request->IsDone(); }, 1000000);
    // This output is part of the test: the parent process searches it for the expected error text.
    std::fprintf(stderr, "done %d, result %d, error %s\n", done, static_cast<int>(request->GetResult()),
                 request->Error().c_str());
    // Leaves without running destructors or exit handlers. Memory is nearly used up and the server
    // is still sending, so an orderly shutdown could fail or hang and hide the result.
    std::_Exit(done && request->GetResult() == Result::DataProcessingError ? 0 : 1);
}

} // namespace

TEST(WebRequest, RunningOutOfMemoryInsideTheTransferEndsOnlyThatRequest) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // This style starts the test binary afresh for the child instead of going on from a fork,
    // which matters when threads may be running. The flag holds for the whole process, hence the
    // saved value that is put back at the end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Passes only if the child exits with 0 and its error output contains this text. The address
    // limit is set in the child, so the tests that follow are not affected.
    EXPECT_EXIT(OutOfMemoryInsideTheTransfer(), ::testing::ExitedWithCode(0), "Cannot keep the response body");
    GTEST_FLAG_SET(death_test_style, style);
}
#endif
