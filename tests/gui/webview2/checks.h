// What the declaration checks compare: the facts of the web view's IDL
// (api.tsv, enums.tsv) beside what our header gives the compiler. The
// tables are written by gen_checks.cmake at build time.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

#include "gui/win32/webview2/webview2.h"

// The vtable slot a member function pointer calls through. GCC (Itanium
// C++ ABI, mingw-w64 included) stores a pointer to a virtual member as
// 1 + the byte offset of its entry in the vtable; a plain function's
// address is even. -1 for a member that is not virtual.
template <class Class, class Method>
std::ptrdiff_t slot_of(Method Class::*method) {
    struct {
        std::ptrdiff_t ptr, adj;
    } raw;
    static_assert(sizeof method == sizeof raw);
    std::memcpy(&raw, &method, sizeof raw);
    if ((raw.ptr & 1) == 0) return -1;
    return (raw.ptr - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

struct MethodCheck {
    const char* interface_name;
    const char* method;
    std::ptrdiff_t idl_slot;
    std::ptrdiff_t declared_slot;
};

struct IidCheck {
    const char* interface_name;
    const char* idl_iid;  // as the IDL writes it: 8-4-4-4-12 hex digits
    IID declared;
};

struct EnumCheck {
    const char* name;
    long long idl_value;
    long long declared;
};

extern const std::vector<MethodCheck> method_checks;
extern const std::vector<IidCheck> iid_checks;
extern const std::vector<EnumCheck> enum_checks;
