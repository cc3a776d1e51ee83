// https against real TLS servers on 127.0.0.1 whose certificates come from a CA the test makes:
// the CA-bundle setting decides what is trusted, and the certificate and host checks stay on.
#include "fenwix/engine/WebRequest.h"

#include "engine/WebRequestTestLoop.h"
#include "support/TlsTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using Engine::WebRequest;
using Engine::WebRequestManager;
using FenwixTest::TestCertificates;
using FenwixTest::TlsTestServer;
using Result = Engine::WebRequest::Result;
using ::testing::HasSubstr;

// The CA file is process-wide: each test puts the default back.
class CaFileSetting {
public:
    explicit CaFileSetting(const std::string& path) { WebRequestManager::SetCaFile(path); }
    // The reset writes the empty default, not the path set before, so two of these alive at once
    // would leave the outer one without its CA file.
    ~CaFileSetting() { WebRequestManager::SetCaFile(""); }
    // A copy would run the destructor a second time and clear the setting while the original still
    // relies on it.
    CaFileSetting(const CaFileSetting&) = delete;
    CaFileSetting& operator=(const CaFileSetting&) = delete;
};

class WebRequestTlsTest : public ::testing::Test {
protected:
    // The members below are already built when this runs, so the folder and both authorities
    // exist. The PEM files go beside www, not into it, which keeps them out of the folder the
    // servers are given.
    void SetUp() override {
        FenwixTest::WriteFile(dir_.path() / "www/file.bin", body_);
        TestCertificates::WritePem(ca_, dir_.path() / "ca.pem");
        TestCertificates::WritePem(otherCa_, dir_.path() / "other-ca.pem");
    }

    // Drives the request until it is done, so callers can read the result directly. The check is
    // non-fatal: a request that does not finish is recorded with its URL and the caller's own
    // checks still run.
    Engine::WebRequestHandle Fetch(const std::string& url) {
        auto request = WebRequest::Get(url);
        request->SetTimeout(10);
        request->Send();
        EXPECT_TRUE(FenwixTest::RunUntilDone(request)) << url;
        return request;
    }

    FenwixTest::ScratchDir dir_;
    const std::string body_ = FenwixTest::Pattern(300 * 1024);
    TestCertificates::Identity ca_ = TestCertificates::Authority("Fenwix Test CA");
    TestCertificates::Identity otherCa_ = TestCertificates::Authority("Another Test CA");
};

TEST_F(WebRequestTlsTest, TrustsExactlyTheGivenAuthoritiesForTheRightHost) {
    const auto signedForHost = TestCertificates::Server("127.0.0.1", "IP:127.0.0.1", &ca_);
    const auto selfSigned = TestCertificates::Server("127.0.0.1", "IP:127.0.0.1", nullptr);
    const auto signedForOtherHost = TestCertificates::Server("127.0.0.2", "IP:127.0.0.2,DNS:fenwix.example", &ca_);
    struct Case {
        const char* name;
        const TestCertificates::Identity& server;
        std::string caFile;  // empty: the default (the system's bundle)
        bool succeeds;
    };
    const Case cases[] = {
        {"signed by the given CA, for 127.0.0.1", signedForHost, "ca.pem", true},
        {"the same server on the system's bundle", signedForHost, "", false},
        {"the same server on another CA", signedForHost, "other-ca.pem", false},
        {"self-signed", selfSigned, "ca.pem", false},
        {"self-signed on the system's bundle", selfSigned, "", false},
        {"signed by the given CA for another host", signedForOtherHost, "ca.pem", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsTestServer server(c.server);
        server.ServeFolder(dir_.path() / "www");
        server.Start();
        // Declared after the server and so undone before it, at the end of each round. An empty
        // name is passed on as it is, since joining it to the folder would give a path instead of
        // the default.
        CaFileSetting setting(c.caFile.empty() ? "" : (dir_.path() / c.caFile).string());

        auto request = Fetch(server.Url("/file.bin"));
        if (c.succeeds) {
            EXPECT_EQ(request->GetResult(), Result::Success) << request->Error();
            EXPECT_EQ(request->ResponseCode(), 200);
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing both bodies in full.
            EXPECT_TRUE(request->Data() == body_);
        } else {
            EXPECT_EQ(request->GetResult(), Result::ConnectionError);
            EXPECT_THAT(request->Error(), HasSubstr("Certificate verification failed"));
            EXPECT_TRUE(request->Data().empty());
            EXPECT_EQ(server.Requests(), 0);  // refused in the handshake, before any request
        }
    }
}

TEST_F(WebRequestTlsTest, AnUnreadableCaFileFailsTheRequest) {
    const auto signedForHost = TestCertificates::Server("127.0.0.1", "IP:127.0.0.1", &ca_);
    TlsTestServer server(signedForHost);
    server.ServeFolder(dir_.path() / "www");
    server.Start();
    CaFileSetting setting((dir_.path() / "missing.pem").string());

    auto request = Fetch(server.Url("/file.bin"));
    EXPECT_EQ(request->GetResult(), Result::ConnectionError);
    // The system's bundle would refuse this server too, with the same result code, so the file
    // name in the error is what shows that the CA file was the cause.
    EXPECT_THAT(request->Error(), HasSubstr("missing.pem"));
    EXPECT_EQ(server.Requests(), 0);
}

} // namespace
