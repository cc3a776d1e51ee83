// The body observer sees each received chunk once, in order, before it is stored.
#include "fenwix/engine/WebRequest.h"

#include "engine/WebRequestTestLoop.h"
#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

using Engine::WebRequest;
using Engine::WebRequestManager;
using FenwixTest::HttpTestServer;
using FenwixTest::RunUntilDone;
using Result = Engine::WebRequest::Result;

using namespace FenwixTest;

TEST(WebRequestObserver, ChunksAddUpToTheBodyWhereverItGoes) {
    ScratchDir dir("fenwix-observer-");
    // The odd 17 bytes keep the size from being a multiple of any usual buffer size, so the last
    // chunk is a short one.
    const std::string big = Pattern(6 * 1024 * 1024 + 17, 5);
    const std::string page = "<html>not here</html>";
    WriteFile(dir.path() / "local.bin", big);
    HttpTestServer server;
    server.SetFile("/big", big);
    server.Handle("GET", "/gone", [&](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(page, "text/html");
    });
    // The redirect carries a body of its own, which must reach neither the observer nor the byte
    // count; only the final response counts.
    server.Handle("GET", "/hop", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(server.Url("/big"));
        res.set_content("the redirect's own body", "text/plain");
    });
    server.Start();

    struct Case {
        const char* name;
        std::string url;
        bool toFile;
        std::chrono::microseconds budget; // 0: every transfer is paused after each chunk
        std::string body;
        bool keepInMemory = true;
    };
    const std::string fileUrl = "file://" + (dir.path() / "local.bin").string();
    const Case cases[] = {
        {"into memory", server.Url("/big"), false, std::chrono::microseconds(4000), big},
        {"into a download file", server.Url("/big"), true, std::chrono::microseconds(4000), big},
        {"paused and resumed in every poll", server.Url("/big"), true, std::chrono::microseconds(0), big},
        {"after a redirect", server.Url("/hop"), true, std::chrono::microseconds(4000), big},
        {"an error page", server.Url("/gone"), false, std::chrono::microseconds(4000), page},
        {"a file URL", fileUrl, true, std::chrono::microseconds(4000), big},
        {"only for the observer", server.Url("/big"), false, std::chrono::microseconds(4000), big, false},
    };
    int n = 0;
    PollBudget pollBudget(PollBudget::kDefault);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pollBudget.Set(c.budget);
        // A file of its own for each case, so no case can pass on what an earlier one wrote.
        const fs::path target = dir.path() / ("out" + std::to_string(n++));
        std::string seen;
        size_t chunks = 0;
        auto request = WebRequest::Get(c.url);
        if (c.toFile) {
            request->SetDownloadPath(target.string());
        }
        // The lambda refers to variables of this round, so the request has to be finished before
        // the round ends, which the assertion after Send makes sure of.
        request->SetBodyObserver([&](std::string_view chunk) {
            // Called before the chunk is stored: the stored body is exactly what came before.
            if (!c.toFile && c.keepInMemory) {
                // When chunk n arrives, the stored body holds chunks 1 to n-1, which is exactly
                // what has been gathered in `seen` so far. The check makes sense only where the
                // body is kept in memory.
                EXPECT_EQ(request->Data().size(), seen.size());
            }
            seen.append(chunk);
            ++chunks;
        }, c.keepInMemory);
        request->Send();
        ASSERT_TRUE(RunUntilDone(request));
        EXPECT_EQ(seen.size(), c.body.size());
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of body when it
        // fails.
        EXPECT_TRUE(seen == c.body) << "the chunks, in order, are the body";
        EXPECT_GE(chunks, 1u);
        // Counts what was received, not what was stored, so it is the full size even when only the
        // observer got the bytes.
        EXPECT_EQ(request->DownloadedBytes(), c.body.size());
        if (c.toFile) {
            EXPECT_EQ(request->Error(), "");
            EXPECT_TRUE(ReadFile(target) == c.body);
        } else {
            // With keepInMemory false and no download path the body is stored nowhere, so Data()
            // stays empty.
            EXPECT_TRUE(request->Data() == (c.keepInMemory ? c.body : std::string()));
        }
    }
}

TEST(WebRequestObserver, AThrowingObserverEndsOnlyItsRequest) {
    ScratchDir dir("fenwix-observer-");
    const std::string big = Pattern(2 * 1024 * 1024, 9);
    HttpTestServer server;
    server.SetFile("/big", big);
    server.Start();
    const fs::path target = dir.path() / "package.tmp";
    // Existing content at the target shows whether a failed download touches it.
    WriteFile(target, "previous");

    auto failing = WebRequest::Get(server.Url("/big"));
    failing->SetDownloadPath(target.string());
    failing->SetBodyObserver([](std::string_view) { throw std::runtime_error("digest unavailable"); });
    // Runs at the same time as the failing request, to show that the exception is charged to one
    // request and does not leave the polls that serve both.
    auto other = WebRequest::Get(server.Url("/big"));
    failing->Send();
    other->Send();
    ASSERT_TRUE(RunUntilDone(failing));
    ASSERT_TRUE(RunUntilDone(other));

    // The transfer itself worked, so this is a processing error and not a connection error, and
    // the text carries the message of the exception.
    EXPECT_EQ(failing->GetResult(), Result::DataProcessingError);
    EXPECT_EQ(failing->Error(), "Body observer failed: digest unavailable");
    EXPECT_EQ(ReadFile(target), "previous") << "a failed download never replaces the file";
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
    EXPECT_EQ(other->Error(), "");
    EXPECT_TRUE(other->Data() == big);
    // The observer is fixed once a request has been sent; even clearing it afterwards is refused.
    EXPECT_THROW(failing->SetBodyObserver(nullptr), std::logic_error);
}

TEST(WebRequestObserver, AnObserverThrowingSomethingOtherThanAnExceptionEndsItsRequest) {
    ScratchDir dir;
    WriteFile(dir.path() / "a.txt", "body");
    auto request = WebRequest::Get("file://" + (dir.path() / "a.txt").string());
    // An int is not a std::exception, so a handler for that type alone would let it through. There
    // is no message to quote, hence the fixed text expected below.
    request->SetBodyObserver([](std::string_view) { throw 42; });
    request->Send();
    ASSERT_TRUE(RunUntilDone(request));
    EXPECT_EQ(request->GetResult(), Result::DataProcessingError);
    EXPECT_EQ(request->Error(), "Body observer failed: unknown exception");
}
