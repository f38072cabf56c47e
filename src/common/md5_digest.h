#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace divuruv {

// A running MD5 over data fed in pieces, so nothing needs to be held whole.
class Md5Digest {
public:
    // Throws std::bad_alloc when no digest context can be had.
    Md5Digest();

    void update(const void* data, std::size_t size);

    // The digest of everything fed so far as 32 lower-case hexadecimal digits; ends the
    // computation.
    std::string hexDigest();

private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, Free> context_;
};

}  // namespace divuruv
