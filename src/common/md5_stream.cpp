/*
 * Computes MD5 through an OpenSSL EVP context hidden behind the Context type, so the header needs
 * no OpenSSL types. md5OfFile opens a file, feeds it to an Md5Stream in 256 KiB chunks through
 * readSome, and returns the hexadecimal digest. If the context could not be allocated, update does
 * nothing and hexDigest returns an empty string.
 */
#include "common/md5_stream.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <cerrno>
#include <vector>

#include "common/fd_io.h"

namespace divuruv {

namespace {

constexpr std::size_t fileChunk = 256 * 1024;

}  // namespace

struct Md5Stream::Context {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> handle{EVP_MD_CTX_new()};
};

Md5Stream::Md5Stream() : context_(std::make_unique<Context>()) {
    // Allocation or initialisation of a built-in digest only fails when memory is gone;
    // update() and hexDigest() then give a wrong digest, which every caller compares.
    if (context_->handle) EVP_DigestInit_ex(context_->handle.get(), EVP_md5(), nullptr);
}

Md5Stream::~Md5Stream() = default;

void Md5Stream::update(const void* data, std::size_t size) {
    // Zero-length updates are skipped; they would not change the digest.
    if (context_->handle && size > 0) EVP_DigestUpdate(context_->handle.get(), data, size);
}

std::string Md5Stream::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!context_->handle || EVP_DigestFinal_ex(context_->handle.get(), digest, &length) != 1) {
        // A failure gives an empty string, which no real 32-digit digest equals.
        return std::string();
    }
    static const char hexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text += hexDigits[digest[i] >> 4];
        text += hexDigits[digest[i] & 0x0F];
    }
    return text;
}

std::pair<std::string, Error> md5OfFile(const std::string& path, const std::string& openPath) {
    // The file is opened at openPath when one is given, but every error names path, so a file
    // reached under another name is reported by the name the caller knows.
    const std::string& where = openPath.empty() ? path : openPath;
    UniqueFd file(::open(where.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return {"", systemError("open", path, errno)};
    Md5Stream digest;
    std::vector<char> buffer(fileChunk);
    for (;;) {
        long count = readSome(file.get(), buffer.data(), buffer.size());
        if (count == 0) break;
        if (count < 0) return {"", systemError("read", path, errno)};
        digest.update(buffer.data(), static_cast<std::size_t>(count));
    }
    // An empty file gives the digest of no data, not an error.
    return {digest.hexDigest(), Error()};
}

}  // namespace divuruv
