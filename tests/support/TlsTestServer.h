// A real HTTPS server for tests: cpp-httplib's SSLServer on 127.0.0.1, with keys and
// certificates the test makes itself (OpenSSL), so nothing depends on the machine's trust store.
//
//   auto ca = TestCertificates::Authority("Fenwix Test CA");
//   auto leaf = TestCertificates::Server("127.0.0.1", "IP:127.0.0.1", &ca);  // nullptr: self-signed
//   TestCertificates::WritePem(ca, dir / "ca.pem");
//   TlsTestServer server(leaf);
//   server.ServeFolder(dir / "www");
//   server.Start();   // https://127.0.0.1:<port>
#pragma once

#include <httplib.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace FenwixTest {

class TestCertificates {
public:
    struct Identity {
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, &EVP_PKEY_free};
        std::unique_ptr<X509, decltype(&X509_free)> cert{nullptr, &X509_free};
    };

    // A certificate authority: may sign, signs itself.
    static Identity Authority(const std::string& commonName) {
        return Make(commonName, {{NID_basic_constraints, "critical,CA:TRUE"},
                                 {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                 {NID_subject_key_identifier, "hash"}},
                    nullptr);
    }

    // A server certificate for `subjectAltName` (e.g. "IP:127.0.0.1"), signed by `issuer`, or by
    // its own key when `issuer` is null (what a self-signed server presents).
    static Identity Server(const std::string& commonName, const std::string& subjectAltName, const Identity* issuer) {
        return Make(commonName, {{NID_basic_constraints, "critical,CA:FALSE"},
                                 {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                                 {NID_ext_key_usage, "serverAuth"},
                                 {NID_subject_alt_name, subjectAltName}},
                    issuer);
    }

    static void WritePem(const Identity& identity, const std::filesystem::path& path) {
        std::FILE* f = std::fopen(path.c_str(), "w");
        if (!f) throw std::runtime_error("cannot write " + path.string());
        const bool ok = PEM_write_X509(f, identity.cert.get()) == 1;
        std::fclose(f);
        if (!ok) throw std::runtime_error("cannot write a certificate to " + path.string());
    }

private:
    struct Extension {
        int nid;
        std::string value;
    };

    static Identity Make(const std::string& commonName, const std::vector<Extension>& extensions, const Identity* issuer) {
        static std::atomic<long> serial{1};
        Identity made;
        made.key.reset(EVP_EC_gen("P-256"));
        made.cert.reset(X509_new());
        X509* cert = made.cert.get();
        if (!made.key || !cert) throw std::runtime_error("cannot make a key");
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
        X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
        X509_set_pubkey(cert, made.key.get());
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
        X509* signer = issuer ? issuer->cert.get() : cert;
        EVP_PKEY* signerKey = issuer ? issuer->key.get() : made.key.get();
        X509_set_issuer_name(cert, X509_get_subject_name(signer));
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, signer, cert, nullptr, nullptr, 0);
        std::vector<Extension> all = extensions;
        if (issuer) all.push_back({NID_authority_key_identifier, "keyid:always"});
        for (const Extension& e : all) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, e.nid, e.value.c_str());
            if (!ext) throw std::runtime_error("bad certificate extension " + e.value);
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
        if (X509_sign(cert, signerKey, EVP_sha256()) <= 0) throw std::runtime_error("cannot sign a certificate");
        return made;
    }
};

// Serves a folder over TLS with the given identity, on 127.0.0.1 and a port the system picks.
class TlsTestServer {
public:
    explicit TlsTestServer(const TestCertificates::Identity& identity)
        : server_(identity.cert.get(), identity.key.get()) {
        if (!server_.is_valid()) throw std::runtime_error("cannot set up the TLS server");
        // One request per connection: a connection idling in keep-alive holds a server thread,
        // and Stop() would wait for it to time out.
        server_.set_keep_alive_max_count(1);
        server_.set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests_; });
    }
    ~TlsTestServer() { Stop(); }
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    void ServeFolder(const std::filesystem::path& folder) { server_.set_mount_point("/", folder.string()); }

    void Start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind the TLS server on 127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Stop() {
        if (!thread_.joinable()) return;
        server_.stop();
        thread_.join();
    }

    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& path) const { return BaseUrl() + path; }
    // Requests answered (a refused handshake never reaches one).
    int Requests() const { return requests_; }

private:
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = -1;
    std::atomic<int> requests_{0};
};

} // namespace FenwixTest
