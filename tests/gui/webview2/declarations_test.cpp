// Our declarations of the web view's interfaces against the facts of
// Microsoft's IDL kept beside this test (api.tsv, enums.tsv): a method in
// the wrong vtable slot, a wrong IID or a wrong enumerator value would call
// the wrong function or ask for an interface the runtime does not know, and
// nothing else in the tree can see it (the stand-in runtime is built from
// the same header). Signatures and missing or extra methods are checked
// while compiling (the Complete_ classes in the generated table).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <set>
#include <string>

#include "tests/gui/webview2/checks.h"

namespace {

std::string iid_text(const IID& iid) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1], iid.Data4[2],
                  iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
    return buf;
}

// The reading of member pointers is itself checked on an interface whose
// layout Windows fixes: IUnknown's three methods, ISequentialStream's two,
// then IStream's first (QueryInterface has a template overload in mingw's
// header, hence the cast).
TEST(WebViewDeclarations, SlotReadingAgreesWithKnownInterfaces) {
    using QueryInterface = HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**);
    EXPECT_EQ(slot_of(static_cast<QueryInterface>(&IUnknown::QueryInterface)), 0);
    EXPECT_EQ(slot_of(&IUnknown::AddRef), 1);
    EXPECT_EQ(slot_of(&IUnknown::Release), 2);
    EXPECT_EQ(slot_of(&ISequentialStream::Read), 3);
    EXPECT_EQ(slot_of(&ISequentialStream::Write), 4);
    EXPECT_EQ(slot_of(&IStream::Seek), 5);
}

TEST(WebViewDeclarations, EveryMethodSitsInTheIdlSlot) {
    ASSERT_GT(method_checks.size(), 200u);
    for (const MethodCheck& m : method_checks)
        EXPECT_EQ(m.declared_slot, m.idl_slot) << m.interface_name << "::" << m.method;
}

TEST(WebViewDeclarations, EveryInterfaceHasTheIdlIid) {
    ASSERT_EQ(iid_checks.size(), 42u);
    std::set<std::string> seen;
    for (const IidCheck& i : iid_checks) {
        EXPECT_EQ(iid_text(i.declared), i.idl_iid) << i.interface_name;
        EXPECT_TRUE(seen.insert(i.idl_iid).second) << i.interface_name << " shares its IID";
    }
}

TEST(WebViewDeclarations, EnumeratorsHaveTheIdlValues) {
    ASSERT_GT(enum_checks.size(), 60u);
    for (const EnumCheck& e : enum_checks) EXPECT_EQ(e.declared, e.idl_value) << e.name;
    // Enumerations cross the interface as 32-bit values.
    EXPECT_EQ(sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND), 4u);
    EXPECT_EQ(sizeof(COREWEBVIEW2_WEB_RESOURCE_CONTEXT), 4u);
}

// COREWEBVIEW2_COLOR is passed by value: four bytes A, R, G, B in this order.
TEST(WebViewDeclarations, ColourIsFourBytesInArgbOrder) {
    EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, A), 0u);
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, R), 1u);
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, G), 2u);
    EXPECT_EQ(offsetof(COREWEBVIEW2_COLOR, B), 3u);
}

}  // namespace
