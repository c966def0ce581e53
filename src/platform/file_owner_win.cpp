#include "platform/platform.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <aclapi.h>

#include <array>
#include <vector>

namespace wyvern::platform {
namespace fs = std::filesystem;

namespace {

using SidBytes = std::vector<BYTE>;

SidBytes copy_sid(PSID sid) {
    SidBytes out(::GetLengthSid(sid));
    ::CopySid(static_cast<DWORD>(out.size()), out.data(), sid);
    return out;
}

SidBytes token_user() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    SidBytes out;
    if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        out = copy_sid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
    ::CloseHandle(token);
    return out;
}

SidBytes well_known(WELL_KNOWN_SID_TYPE type) {
    SidBytes out(SECURITY_MAX_SID_SIZE);
    DWORD size = static_cast<DWORD>(out.size());
    if (!::CreateWellKnownSid(type, nullptr, out.data(), &size)) return {};
    out.resize(size);
    return out;
}

// NT SERVICE\TrustedInstaller: the service SID made from the name's hash, the same on every machine.
SidBytes trusted_installer() {
    static constexpr std::array<DWORD, 6> kParts{80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464};
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    SidBytes out(::GetSidLengthRequired(static_cast<UCHAR>(kParts.size())));
    if (!::InitializeSid(out.data(), &nt, static_cast<BYTE>(kParts.size()))) return {};
    for (std::size_t i = 0; i < kParts.size(); ++i) *::GetSidSubAuthority(out.data(), static_cast<DWORD>(i)) = kParts[i];
    return out;
}

bool is_user_or_system(PSID owner) {
    // The token's user does not change while the process runs.
    static const std::array<SidBytes, 4> kTrusted{token_user(), well_known(WinLocalSystemSid),
                                                  well_known(WinBuiltinAdministratorsSid), trusted_installer()};
    for (const auto& sid : kTrusted)
        if (!sid.empty() && ::EqualSid(owner, const_cast<BYTE*>(sid.data()))) return true;
    return false;
}

// The one reading of an owner: through an open handle (READ_CONTROL), so the file judged is the
// one that handle holds.
bool owner_is_user_or_system(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS)
        return false;
    const bool trusted = owner && ::IsValidSid(owner) && is_user_or_system(owner);
    ::LocalFree(descriptor);
    return trusted;
}

}  // namespace

bool Platform::owned_by_user_or_system(const fs::path& file) const {
    // Through a handle of the file itself: a link is followed to what would be run.
    HANDLE h = ::CreateFileW(file.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FileHandle opened(h);
    return owner_is_user_or_system(h);
}

bool Platform::held_file_owned_by_user_or_system(const fs::path&, NativeHandle held) const {
    return owner_is_user_or_system(held);
}

}  // namespace wyvern::platform
