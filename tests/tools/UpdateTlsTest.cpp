// `fenwix update` from https servers on 127.0.0.1 whose certificates come from a CA the test
// makes: with `--ca-file` naming that CA the set is updated; a self-signed server, or the same
// server without the CA file, is refused and nothing of the served set is installed.
#include "UpdateSetSupport.h"
#include "UpdateToolSupport.h"
#include "support/TlsTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using FenwixTest::TestCertificates;
using FenwixTest::TlsTestServer;
using UpdateToolTest::ToolProcess;
using ::testing::HasSubstr;

// Runs the update tool against local https servers and checks its exit status, its messages and
// the package set it keeps. The fixture takes its two package sets from TwoSetsTest and adds a CA,
// whose certificate goes to ca.pem for the tool to read. The first test starts a new server for
// each certificate case; the second needs no server, as the tool has to stop at its arguments.
class UpdateTlsTest : public UpdateToolTest::TwoSetsTest {
protected:
    // The base goes first: it sets dir_ and creates the folders that ca.pem is written beside.
    void SetUp() override {
        TwoSetsTest::SetUp();
        TestCertificates::WritePem(ca_, dir_ / "ca.pem");
    }

    std::vector<std::string> Args(const std::string& server, std::vector<std::string> extra) const {
        extra.insert(extra.begin(), {"--update-server", server});
        return UpdateToolTest::UpdateArgs(dir_, "5", extra);
    }

    // googletest builds a new fixture for each test, so each test gets its own CA, ready before
    // SetUp writes it out.
    TestCertificates::Identity ca_ = TestCertificates::Authority("Fenwix Test CA");
};

TEST_F(UpdateTlsTest, UpdatesOnlyFromAServerTheGivenCaVouchesFor) {
    const auto signedByCa = TestCertificates::Server("127.0.0.1", "IP:127.0.0.1", &ca_);
    const auto selfSigned = TestCertificates::Server("127.0.0.1", "IP:127.0.0.1", nullptr);
    // The server member is a reference, so both identities have to outlive the table.
    struct Case {
        const char* name;
        const TestCertificates::Identity& server;
        bool withCaFile;
        int status;
    };
    const Case cases[] = {
        {"signed by the CA, --ca-file names it", signedByCa, true, 0},
        {"signed by the CA, no --ca-file", signedByCa, false, 1},
        {"self-signed, --ca-file names the CA", selfSigned, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the set installed by the first case would still be there, and the refused
        // cases would find Kept equal to Served.
        fs::remove_all(dir_ / "persistent");
        TlsTestServer server(c.server);
        server.ServeFolder(dir_ / "server");
        server.Start();
        std::vector<std::string> extra;
        if (c.withCaFile) extra = {"--ca-file", (dir_ / "ca.pem").string()};
        ToolProcess tool(Args(server.BaseUrl(), extra), dir_ / "run");
        ASSERT_EQ(tool.Wait(), c.status) << tool.Err();
        if (c.status == 0) {
            EXPECT_EQ(Kept(), Served());
            EXPECT_THAT(tool.Out(), HasSubstr("package set 1.0.3.2 is up to date"));
        } else {
            EXPECT_THAT(tool.Err(), HasSubstr("Certificate verification failed"));
            EXPECT_THAT(tool.Err(), HasSubstr("fenwix update: update failed"));
            // The refusal comes during the TLS handshake, before an HTTP request is sent.
            EXPECT_EQ(server.Requests(), 0);
            // The built-in set is what stays.
            EXPECT_NE(Kept(), Served());
            EXPECT_TRUE(fs::exists(dir_ / "persistent/Packages.manifest"));
        }
    }
}

// Status 2 and the absent persistent folder together show that the CA file is checked before the
// update touches the disk.
TEST_F(UpdateTlsTest, AMissingCaFileIsAUsageError) {
    ToolProcess tool(Args("https://127.0.0.1:1", {"--ca-file", (dir_ / "missing.pem").string()}), dir_ / "run");
    EXPECT_EQ(tool.Wait(), 2);
    EXPECT_THAT(tool.Err(), HasSubstr("missing.pem"));
    EXPECT_FALSE(fs::exists(dir_ / "persistent"));
}

} // namespace
