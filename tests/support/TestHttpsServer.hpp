// A local HTTPS server for tests (tests/support/https_server.py), with a certificate
// authority of its own that signs a certificate for the test hosts. Clients reach it
// through an HttpTestRoute: every test host's port 443 leads to the server's port.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/http/HttpClient.hpp"

// Runs a Python HTTPS server as a child process and talks to it through files in a temporary
// folder. The constructor makes the folder, the certificates and an empty route table, then starts
// the child and learns its port from the first line it prints. After that route() replaces the
// table on disk, requests() reads the log back, and testRoute() gives a client the port and the
// authority to accept. The destructor kills the child before it removes the folder they share.
extern char** environ;

namespace panelwick::test {

class TestHttpsServer {
public:
    // Left as it is, this is a 200 with an empty body. Unset optionals are left out of the route
    // file altogether.
    struct Answer {
        int status = 200;
        std::string body{};
        int repeat = 1;
        std::optional<long long> length{};  // -1: no Content-Length
        bool endless = false;
        std::optional<long long> stallAfter{};
        std::map<std::string, std::string> headers{};
    };

    // Needs at least one host, since the first also names the certificate. The files are written
    // before start(), which passes their paths to the server.
    explicit TestHttpsServer(std::vector<std::string> hosts = {"downloads.test", "other.test"}) : hosts_(std::move(hosts)) {
        std::string pattern = (std::filesystem::temp_directory_path() / "panelwick-https-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the pattern is a writable string.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        makeCertificates();
        writeRoutes();
        start();
    }
    ~TestHttpsServer() {
        // The check matters: kill with a pid of -1 would signal every process the user may signal.
        // Waiting afterwards reaps the child, so no zombie is left.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        // Taking an error code keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    // A second answer for the same path replaces the first.
    void route(const std::string& path, Answer answer) {
        routes_[path] = std::move(answer);
        writeRoutes();
    }

    HttpTestRoute testRoute() const {
        HttpTestRoute route{{}, (dir_ / "ca.pem").string()};
        for (const auto& host : hosts_) route.connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(port_));
        return route;
    }

    // One entry per finished request, oldest first.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        // Before there is a log the stream fails to open, and the answer is an empty list.
        std::ifstream in(dir_ / "log.jsonl");
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    const std::filesystem::path& folder() const { return dir_; }

private:
    using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

    // Makes a signed certificate. A null issuer means self-signed: the subject's own name and
    // certificate stand in for the issuer's, and the caller passes its own key as issuerKey.
    // altNames is used for leaf certificates alone.
    static Cert certificate(const std::string& name, EVP_PKEY* subjectKey, X509* issuer, EVP_PKEY* issuerKey,
                            long serial, bool ca, const std::string& altNames) {
        Cert cert(X509_new(), X509_free);
        // Versions count from zero, so 2 means X.509 v3, the version that has extensions.
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
        // Valid from an hour ago until a day from now.
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0);
        // Must follow the subject's name, which a self-signed certificate copies here.
        X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : X509_get_subject_name(cert.get()));
        X509_set_pubkey(cert.get(), subjectKey);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
        auto add = [&](int nid, const std::string& value) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
            if (!ext) throw std::runtime_error("cannot make a certificate extension");
            // Adds a copy, so the extension made above is still ours to free.
            X509_add_ext(cert.get(), ext, -1);
            X509_EXTENSION_free(ext);
        };
        add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
        add(NID_key_usage, ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
        if (!ca) {
            add(NID_ext_key_usage, "serverAuth");
            add(NID_subject_alt_name, altNames);
        }
        // Signing comes last because the signature covers all the fields set above.
        if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) throw std::runtime_error("cannot sign");
        return cert;
    }

    // Writes whichever of the two is not null. The key has no passphrase, so the server can load
    // it unattended.
    static void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f) throw std::runtime_error("cannot write " + path.string());
        if (cert) PEM_write_X509(f, cert);
        if (key) PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
    }

    // The authority signs the leaf and its key is then dropped; just its certificate reaches the
    // folder, as ca.pem for clients. The default hosts give the alternative names
    // "DNS:downloads.test,DNS:other.test".
    void makeCertificates() {
        Key caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
        Key leafKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
        Cert ca = certificate("Panelwick Test CA", caKey.get(), nullptr, caKey.get(), 1, true, "");
        std::string alt;
        for (const auto& host : hosts_) alt += (alt.empty() ? "DNS:" : ",DNS:") + host;
        Cert leaf = certificate(hosts_.front(), leafKey.get(), ca.get(), caKey.get(), 2, false, alt);
        writePem(dir_ / "ca.pem", ca.get(), nullptr);
        writePem(dir_ / "cert.pem", leaf.get(), nullptr);
        writePem(dir_ / "key.pem", nullptr, leafKey.get());
    }

    void writeRoutes() {
        nlohmann::json all = nlohmann::json::object();
        for (const auto& [path, a] : routes_) {
            nlohmann::json r = {{"status", a.status}, {"body", a.body}, {"repeat", a.repeat}, {"endless", a.endless},
                                {"headers", a.headers}};
            if (a.length) r["length"] = *a.length;
            if (a.stallAfter) r["stallAfter"] = *a.stallAfter;
            all[path] = r;
        }
        // The new table is written beside the old one and renamed over it, so a reader finds
        // either the whole old table or the whole new one. The unnamed stream closes at the end of
        // its statement, before the rename.
        const auto temp = dir_ / "routes.json.new";
        std::ofstream(temp) << all.dump();
        std::filesystem::rename(temp, dir_ / "routes.json");
    }

    void start() {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        const std::string script = std::string(PANELWICK_SOURCE_DIR) + "/tests/support/https_server.py";
        std::vector<std::string> args = {"/usr/bin/python3", script, (dir_ / "cert.pem").string(),
                                         (dir_ / "key.pem").string(), (dir_ / "routes.json").string(),
                                         (dir_ / "log.jsonl").string()};
        // These pointers lead into the strings of args, which must not change until the spawn is
        // done.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output becomes the pipe's write end, which is how the port gets
        // back here.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (rc != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start the test server");
        }
        // Blocks until the server has printed its port and a newline. Our copy of the write end is
        // closed by now, so a child that dies first ends the read, and the empty line becomes port
        // 0 and an exception.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        port_ = line.empty() ? 0 : std::stoi(line);
        if (port_ <= 0) throw std::runtime_error("the test server did not start");
    }

    std::vector<std::string> hosts_;
    std::filesystem::path dir_;
    std::map<std::string, Answer> routes_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace panelwick::test
