// Makes the release package of the Windows program: the executable, its size and SHA-256, and
// the signed release manifest "launcher.json" that the program's update check reads.
//
//   wyvern-package --exe FILE --key KEY.pem --url-base URL --out DIR [--version X.Y.Z]
//
// The version is by default the one these sources build.
//
// The key is an Ed25519 private key in PEM (as `openssl genpkey -algorithm ed25519` writes it);
// it is read, used and dropped, and goes nowhere else. Before anything is written, the envelope
// is verified and read back by the program's own reader and release checks, so a package this
// tool writes is one the update check accepts from a host that serves the executable at
// URL/wyvernholme-launcher.exe.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "files/signed_manifest.hpp"
#include "platform/config.hpp"
#include "update/release.hpp"

namespace {

namespace fs = std::filesystem;
using namespace wyvern;

constexpr const char* kExeName = "wyvernholme-launcher.exe";

struct Failure {
    std::string message;
};

[[noreturn]] void stop(std::string message) { throw Failure{std::move(message)}; }

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) stop("cannot read " + path.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in && !in.eof()) stop("cannot read " + path.string());
    return bytes.str();
}

void write_all(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) stop("cannot write " + path.string());
}

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr)) stop("SHA-256 failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key read_key(const fs::path& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) stop("cannot read the key " + path.string());
    Key key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key) stop("not a PEM private key: " + path.string());
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) stop("not an Ed25519 key: " + path.string());
    return key;
}

std::string public_half(EVP_PKEY* key) {
    std::string out(32, '\0');
    std::size_t size = out.size();
    if (!EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &size) || size != 32)
        stop("cannot take the key's public half");
    return out;
}

// Pure Ed25519 over the exact bytes, as the program verifies them.
std::string sign(EVP_PKEY* key, std::string_view message) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t size = signature.size();
    if (!ctx || !EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) ||
        !EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                        reinterpret_cast<const unsigned char*>(message.data()), message.size()) ||
        size != 64)
        stop("signing failed");
    return signature;
}

struct Options {
    fs::path exe, key, out;
    std::string url_base, version;
};

Options parse(int argc, char** argv) {
    std::map<std::string, std::string> given;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name != "--exe" && name != "--key" && name != "--out" && name != "--url-base" && name != "--version")
            stop("unknown option " + name);
        if (i + 1 >= argc) stop(name + " needs a value");
        given[name] = argv[i + 1];
    }
    for (const char* name : {"--exe", "--key", "--out", "--url-base"})
        if (!given.contains(name)) stop(std::string("missing ") + name);
    if (!given.contains("--version")) given["--version"] = platform::config().program_version;
    std::string base = given["--url-base"];
    while (base.ends_with('/')) base.pop_back();
    return {given["--exe"], given["--key"], given["--out"], base, given["--version"]};
}

int run(const Options& options) {
    // One read: the bytes hashed are the bytes packaged, whatever happens to the file meanwhile.
    const std::string exe = read_all(options.exe);
    const Key key = read_key(options.key);

    nlohmann::ordered_json artifact = {{"platform", update::kWantedPlatform},
                                       {"arch", update::kWantedArch},
                                       {"url", options.url_base + "/" + kExeName},
                                       {"size", exe.size()},
                                       {"sha256", sha256_hex(exe)}};
    nlohmann::ordered_json manifest = {{"kind", update::kReleaseKind},
                                       {"version", options.version},
                                       {"artifacts", nlohmann::ordered_json::array({artifact})}};
    const std::string payload = manifest.dump();
    const std::string envelope =
        nlohmann::ordered_json{{"payload", base64(payload)}, {"signature", base64(sign(key.get(), payload))}}.dump() +
        "\n";

    // Read back as the update check reads it.
    files::VerifyingKey verifying;
    const std::string public_key = public_half(key.get());
    std::copy(public_key.begin(), public_key.end(), verifying.bytes.begin());
    auto read = files::verify_signed_manifest<records::Manifest>(envelope, verifying);
    if (!read) stop("the release manifest does not read back: " + read.error().one_line());
    auto version = update::release_version(*read);
    if (!version) stop("version " + options.version + ": " + version.error().one_line());
    auto build = update::release_build(std::move(*read));
    if (!build) stop("the release is refused: " + build.error().one_line());

    std::error_code error;
    fs::create_directories(options.out, error);
    if (error) stop("cannot make " + options.out.string() + ": " + error.message());
    const std::string sha256 = build->artifact.sha256;
    write_all(options.out / kExeName, exe);
    write_all(options.out / "SHA256SUMS", sha256 + "  " + kExeName + "\n");
    const std::string summary = "version " + version->core_text() + "\nfile " + kExeName + "\nsize " +
                                std::to_string(exe.size()) + "\nsha256 " + sha256 + "\nurl " + build->artifact.url +
                                "\npublic-key " + base64(public_key) + "\n";
    write_all(options.out / "release.txt", summary);
    // Last: a package cut short by a failed write holds no manifest that names it.
    write_all(options.out / "launcher.json", envelope);
    std::cout << summary;
    if (base64(public_key) != platform::config().manifest_public_key)
        std::cerr << "note: the shipped program trusts another key; its update check refuses this release\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse(argc, argv));
    } catch (const Failure& failure) {
        std::cerr << "wyvern-package: " << failure.message << "\n";
        return 1;
    }
}
