/*
 * Wraps an OpenSSL EVP MD5 context owned by a unique_ptr whose deleter frees it. The constructor
 * initialises the context, update feeds bytes, and hexDigest finalises it and renders the result.
 */
#include "common/md5_digest.h"

#include <openssl/evp.h>

#include <new>

namespace divuruv {

void Md5Digest::Free::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Md5Digest::Md5Digest() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) != 1)
        throw std::bad_alloc();
}

void Md5Digest::update(const void* data, std::size_t size) {
    EVP_DigestUpdate(context_.get(), data, size);
}

std::string Md5Digest::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_.get(), digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first, so the byte 0xa7 becomes "a7", and MD5's 16 bytes give 32
        // digits.
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    return text;
}

}  // namespace divuruv
