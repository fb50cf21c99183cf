// Operators and truth values: every row of the operator tables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "runtime/internal.h"
#include "tests/runtime/value_text.h"

using namespace tarv_test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

Value* dummy_thunk(Value**, int32_t) { return value_null(); }

// Operands are made fresh for every case (some operators grow strings in
// place when they hold the only reference).
using Make = std::function<Ref()>;
Make I(int64_t n) {
    return [n] { return num(n); };
}
Make F(double x) {
    return [x] { return flt(x); };
}
// The lambda keeps only the pointer, so s must outlive the Make. The string literals used in the
// tables do.
Make S(const char* s) {
    return [s] { return str(s); };
}
Make B(bool b) {
    return [b] { return Ref(value_bool(b)); };
}
Make N() {
    return [] { return Ref(value_null()); };
}
// An empty Ref passes a null pointer to the operator. This differs from N(), which passes a real
// Value of type null, and several tables expect different results for the two.
Make Missing() {
    return [] { return Ref(); };
}
Make L(std::initializer_list<int64_t> items) {
    // The items are copied because the array behind an initializer_list is gone after the full
    // expression, long before the lambda runs.
    std::vector<int64_t> v(items);
    return [v] {
        Ref l(list_new());
        for (int64_t n : v) value_release(list_append(l, num(n)));
        return l;
    };
}
Make D() {
    return [] {
        Ref d(dict_new());
        dict_set(d, str("k"), num(1));
        return d;
    };
}
Make Fn() {
    return [] { return Ref(value_function(dummy_thunk)); };
}

// Result as "type:display text".
std::string typed(Value* v) {
    // Keeps a null pointer distinguishable from a null Value, which prints as null:null.
    if (!v) return "<none>";
    return display_of(Ref(value_type_name(v))) + ":" + display_of(v);
}

struct BinaryCase {
    Make a, b;
    const char* expected;
};

void check_binary(Value* (*op)(Value*, Value*), const char* op_name, std::initializer_list<BinaryCase> cases) {
    for (const BinaryCase& c : cases) {
        Ref a = c.a(), b = c.b();
        // The label is built before the operator runs, since the operator may grow a in place and
        // the message would then show the changed operand.
        const std::string label = std::string(op_name) + "(" + typed(a) + ", " + typed(b) + ")";
        // The result carries a reference of its own, even when it is one of the operands, so r can
        // release it independently of a and b.
        Ref r(op(a, b));
        EXPECT_EQ(typed(r), c.expected) << label;
    }
}

}  // namespace

TEST(Operators, Add) {
    // The rows follow an order of precedence. A missing operand gives null; a string on either
    // side joins display texts, so x and 0.5 give x0.5; two lists are joined; a float on either
    // side gives a float; the rest add as integers. There true counts as 1 and null, lists, dicts
    // and functions as 0. Integer overflow wraps around.
    check_binary(value_add, "add",
                 {
                     {Missing(), I(1), "null:null"},
                     {I(1), Missing(), "null:null"},
                     {I(2), I(3), "int:5"},
                     {I(INT64_MAX), I(1), "int:-9223372036854775808"},
                     {I(INT64_MIN), I(-1), "int:9223372036854775807"},
                     {F(1.5), F(2.25), "float:3.75"},
                     {F(2.5), I(1), "float:3.5"},
                     {I(1), F(2.5), "float:3.5"},
                     {I(1), S("2"), "string:12"},
                     {S("2"), I(1), "string:21"},
                     {S("a"), N(), "string:anull"},
                     {L({1}), S("x"), "string:[1]x"},
                     {S("x"), F(0.5), "string:x0.5"},
                     {F(1.5), B(true), "float:2.5"},
                     {B(true), F(1.5), "float:2.5"},
                     {D(), F(1.5), "float:1.5"},
                     {F(1.5), N(), "float:1.5"},
                     {B(true), B(true), "int:2"},
                     {N(), N(), "int:0"},
                     {N(), I(5), "int:5"},
                     {L({1}), I(5), "int:5"},
                     {I(5), D(), "int:5"},
                     {Fn(), B(true), "int:1"},
                     {L({1, 2}), L({3}), "list:[1, 2, 3]"},
                     {L({}), L({}), "list:[]"},
                 });
}

TEST(Operators, AddListsMakesANewListAndLeavesOperandsAlone) {
    const int64_t base = runtime_live_values();
    {
        Ref item = str("a heap item shared by both lists");
        Ref a = list_of({item, num(1)});
        Ref b = list_of({item});
        Ref r(value_add(a, b));
        // a is held by one reference only and is still not extended in place, unlike a string in
        // that position may be.
        ASSERT_NE(r.get(), a.get());
        EXPECT_EQ(refcount(r), 1);
        EXPECT_EQ(r.get()->payload.list->count, 3);
        EXPECT_EQ(a.get()->payload.list->count, 2);
        EXPECT_EQ(b.get()->payload.list->count, 1);
        EXPECT_EQ(refcount(item), 5);  // test, a, b, and twice in r
        // Enough items to need more than the first 8 slots.
        Ref big(value_add(L({1, 2, 3, 4, 5, 6})(), L({7, 8, 9, 10, 11})()));
        EXPECT_EQ(display_of(big), "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11]");
    }
    EXPECT_EQ(runtime_live_values(), base);
}

TEST(Operators, AddEmptyStringReturnsTheOtherString) {
    Ref s = str("a string on the heap");
    Ref empty = str("");
    Ref r1(value_add(s, empty));
    Ref r2(value_add(empty, s));
    EXPECT_EQ(r1.get(), s.get());
    EXPECT_EQ(r2.get(), s.get());
    // Neither call copies: both return s itself with one more reference, so the holders are s, r1
    // and r2.
    EXPECT_EQ(refcount(s), 3);
}

TEST(Operators, Sub) {
    // Strings are read as numbers here, and the other operand decides how. Next to a float, "1.5"
    // is 1.5 and leaves 0.5; next to an int it is cut to 1, so "1.5" - 1 gives int 0. Text without
    // digits counts as 0.
    check_binary(value_sub, "sub",
                 {
                     {Missing(), I(1), "null:null"},
                     {I(1), Missing(), "null:null"},
                     {I(10), I(3), "int:7"},
                     {I(INT64_MIN), I(1), "int:9223372036854775807"},
                     {F(2.5), F(1.0), "float:1.5"},
                     {F(2.5), I(1), "float:1.5"},
                     {I(1), F(0.25), "float:0.75"},
                     {F(2.0), S("0.5"), "float:1.5"},
                     {S("1.5"), F(1.0), "float:0.5"},
                     {F(1.0), B(true), "float:0"},
                     {D(), F(1.0), "float:-1"},
                     {S("10"), S("3"), "int:7"},
                     {S("1.5"), I(1), "int:0"},
                     {S("x"), I(1), "int:-1"},
                     {B(true), B(false), "int:1"},
                     {N(), I(4), "int:-4"},
                     {L({5}), I(1), "int:-1"},
                 });
}

TEST(Operators, Neg) {
    // Only a float operand gives a float; everything else is read as an integer first, so "12abc"
    // gives -12. INT64_MIN has no positive counterpart in 64 bits and wraps back to itself.
    struct Case {
        Make a;
        const char* expected;
    } cases[] = {
        {Missing(), "null:null"}, {I(5), "int:-5"},    {I(INT64_MIN), "int:-9223372036854775808"},
        {F(1.5), "float:-1.5"},   {B(true), "int:-1"}, {B(false), "int:0"},
        {S("12abc"), "int:-12"},  {S("x"), "int:0"},   {N(), "int:0"},
        {L({1}), "int:0"},        {D(), "int:0"},
    };
    for (const Case& c : cases) {
        Ref a = c.a();
        EXPECT_EQ(typed(Ref(value_neg(a))), c.expected) << typed(a);
    }
}

TEST(Operators, CompareAndOrdering) {
    // Bytes are compared as unsigned: \xc3 is 195 and sorts after z (122), while as a signed char
    // it would be negative and sort before it. When only one side is a string it is read as a
    // number, so "10" is above 9 but below "9". A missing operand or a NaN gives 0.
    struct Case {
        Make a, b;
        int expected;
    } cases[] = {
        {S("abc"), S("abd"), -1}, {S("ab"), S("abc"), -1},    {S("abc"), S("ab"), 1},
        {S("abc"), S("abc"), 0},  {S("\xc3\xa9"), S("z"), 1},  // unsigned bytes
        {S(""), S(""), 0},        {S("b"), I(1), -1},          // atof("b") = 0.0
        {S("10"), I(9), 1},       {S("10"), S("9"), -1},       // two strings compare as bytes
        {I(1), F(1.0), 0},        {I(2), F(1.5), 1},          {B(true), I(1), 0},
        {N(), I(0), 0},           {L({5}), I(0), 0},          {Missing(), I(5), 0},
        {I(5), Missing(), 0},     {F(kNaN), F(kNaN), 0},      {F(kNaN), I(1), 0},
    };
    for (const Case& c : cases) {
        Ref a = c.a(), b = c.b();
        const std::string label = typed(a) + " vs " + typed(b);
        EXPECT_EQ(value_compare(a, b), c.expected) << label;
        // The four ordering operators follow the sign of value_compare. A result of 0 therefore
        // makes both <= and >= true, also where it only means that the operands have no order.
        EXPECT_EQ(value_lt(a, b), value_bool(c.expected < 0)) << label;
        EXPECT_EQ(value_le(a, b), value_bool(c.expected <= 0)) << label;
        EXPECT_EQ(value_gt(a, b), value_bool(c.expected > 0)) << label;
        EXPECT_EQ(value_ge(a, b), value_bool(c.expected >= 0)) << label;
    }
}

TEST(Operators, Equality) {
    // A null Value equals only another null, and a missing one only another missing one. Two
    // strings compare by content, and other pairs by their numeric reading. Lists are not compared
    // item by item: [1] and [2] both read as 0 and so are equal, as are "abc" and 0.
    struct Case {
        Make a, b;
        bool expected;
    } cases[] = {
        {Missing(), Missing(), true},
        {Missing(), N(), false},
        {N(), Missing(), false},
        {N(), N(), true},
        {N(), I(0), false},
        {I(0), N(), false},
        {B(true), B(true), true},
        {B(true), B(false), false},
        {S("a"), S("a"), true},
        {S("a"), S("b"), false},
        {S("a long string on the heap"), S("a long string on the heap"), true},
        {I(1), F(1.0), true},
        {B(true), I(1), true},
        {S("2"), I(2), true},
        {S("abc"), I(0), true},
        {L({1}), L({2}), true},
        {D(), I(0), true},
        {Fn(), I(0), true},
        {I(1), I(2), false},
        {F(kNaN), F(kNaN), false},
    };
    for (const Case& c : cases) {
        Ref a = c.a(), b = c.b();
        const std::string label = typed(a) + " == " + typed(b);
        EXPECT_EQ(value_eq(a, b), value_bool(c.expected)) << label;
        EXPECT_EQ(value_ne(a, b), value_bool(!c.expected)) << label;
    }
    // NaN <= NaN and NaN >= NaN hold although NaN == NaN does not.
    Ref nan = flt(kNaN);
    EXPECT_EQ(value_le(nan, nan), value_bool(true));
    EXPECT_EQ(value_ge(nan, nan), value_bool(true));
}

TEST(Operators, Truth) {
    // Strings, lists and dicts are judged by whether they are empty, not by what they hold: "0"
    // and [0] are true. Both zeros are false, NaN is true.
    struct Case {
        Make v;
        bool expected;
    } cases[] = {
        {Missing(), false}, {N(), false},     {I(0), false},
        {F(0.0), false},    {F(-0.0), false}, {B(false), false},
        {S(""), false},     {L({}), false},   {[] { return Ref(dict_new()); }, false},
        {I(-1), true},      {F(kNaN), true},  {B(true), true},
        {S(" "), true},     {S("0"), true},   {L({0}), true},
        {D(), true},        {Fn(), true},
    };
    for (const Case& c : cases) {
        Ref v = c.v();
        EXPECT_EQ(value_truthy(v), c.expected) << typed(v);
        EXPECT_EQ(value_not(v), value_bool(!c.expected)) << typed(v);
    }
}

TEST(Operators, AndOrReturnAnOperandRetained) {
    Ref zero = num(0);
    Ref x = str("a heap string for and/or");
    Ref empty = str("");
    // 5000 has a reference count of its own, which the exact count below relies on.
    Ref five = num(5000);

    // The result is the deciding operand, not a bool: or returns the first if it is true and
    // otherwise the second, and does the reverse.
    Ref r1(value_or(zero, x));
    EXPECT_EQ(r1.get(), x.get());
    Ref r2(value_and(empty, five));
    EXPECT_EQ(r2.get(), empty.get());
    Ref r3(value_and(x, five));
    EXPECT_EQ(r3.get(), five.get());
    Ref r4(value_or(x, five));
    EXPECT_EQ(r4.get(), x.get());
    // x is held by itself, r1 and r4, and five by itself and r3. These counts must be read before
    // r5 takes another reference to five.
    EXPECT_EQ(refcount(x), 3);
    EXPECT_EQ(refcount(five), 2);

    // A missing first operand counts as false, so and hands back the null pointer itself, while or
    // moves on to the second operand.
    EXPECT_EQ(value_and(nullptr, x), nullptr);
    Ref r5(value_or(nullptr, five));
    EXPECT_EQ(r5.get(), five.get());
    EXPECT_EQ(value_or(nullptr, nullptr), nullptr);
}

TEST(Operators, Contains) {
    // List items are matched with the same loose equality as ==, so "3" is found among integers.
    // In a string only another string can be found, and the empty one is found everywhere. A dict
    // gives false even for a key it has.
    struct Case {
        Make c, x;
        bool expected;
    } cases[] = {
        {S("hello world"), S("o w"), true},
        {S("hello"), S(""), true},
        {S(""), S(""), true},
        {S("hello"), S("hex"), false},
        {S("hello"), S("helloo"), false},
        {S("12"), I(1), false},  // only a string is searched for in a string
        {L({1, 2, 3}), I(2), true},
        {L({1, 2, 3}), F(2.0), true},
        {L({1, 2, 3}), S("3"), true},
        {L({1, 2, 3}), I(4), false},
        {L({}), N(), false},
        {D(), S("k"), false},
        {I(5), I(5), false},
        {Missing(), I(1), false},
    };
    for (const Case& c : cases) {
        Ref cv = c.c(), xv = c.x();
        EXPECT_EQ(value_contains(cv, xv), value_bool(c.expected)) << typed(cv) << " has " << typed(xv);
    }
}
