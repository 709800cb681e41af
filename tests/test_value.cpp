// SPDX-License-Identifier: Apache-2.0
#include <vesk/value.h>

#include <gtest/gtest.h>

#include "hostLocale.h"

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <locale>
#include <string>
#include <typeinfo>
#include <utility>

using namespace Vesk_v3;

namespace {

// Holds the expected isType answer for each of the five types. In the constants below at most one
// is true, because a value carries one type or none.
struct Types {
    bool isBool, isInt, isFloat, isDouble, isString;
};

// Asks about all five types, so a value that wrongly claims a second type fails too. A failure is
// reported at a line in here, so in table tests the caller's SCOPED_TRACE is what identifies the
// row.
void expectTypes(const Value& v, const Types& t) {
    EXPECT_EQ(v.isType<bool>(), t.isBool);
    EXPECT_EQ(v.isType<int>(), t.isInt);
    EXPECT_EQ(v.isType<float>(), t.isFloat);
    EXPECT_EQ(v.isType<double>(), t.isDouble);
    EXPECT_EQ(v.isType<std::string>(), t.isString);
}

// Stands for a value with no type at all. This is not the same as an empty string, which has the
// same text but answers to kString.
const Types kNone{false, false, false, false, false};
const Types kBool{true, false, false, false, false};
const Types kInt{false, true, false, false, false};
const Types kFloat{false, false, true, false, false};
const Types kDouble{false, false, false, true, false};
const Types kString{false, false, false, false, true};

// Checks that `v` is indistinguishable from Value() through every operation.
void expectLikeDefault(const Value& v) {
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(v.typeName(), "");
    expectTypes(v, kNone);
    EXPECT_EQ(v.get<std::string>(), "");
    EXPECT_EQ(v.get<int>(), 0);
    EXPECT_EQ(v.get<bool>(), false);
    EXPECT_EQ(v.get<float>(), 0.0f);
    EXPECT_EQ(v.get<double>(), 0.0);
    // Equality looks at text alone, so an empty string value would pass this line too. The
    // typeName and expectTypes checks above are what rule that out.
    EXPECT_TRUE(v == Value());
    EXPECT_FALSE(v != Value());
    // Both read as the int 0, but the stored texts are "0" and "", so they must differ.
    EXPECT_FALSE(v == Value(0));
    // The state must also survive copying, with the missing type carried along as well as the
    // empty text.
    const Value copy(v);
    EXPECT_TRUE(copy.empty());
    expectTypes(copy, kNone);
}

} // namespace

TEST(Value, StoresTheDefaultStreamTextAndTheTypeItWasMadeFrom) {
    struct Case {
        const char* what;
        // A factory rather than a finished value, so each construction runs inside the loop under
        // its row's trace.
        std::function<Value()> make;
        std::string text;
        Types types;
        std::string typeName;
    };
    // The standard leaves type names to the implementation, so the string's name is asked for at
    // run time. The one-letter names in the table are those of the Itanium C++ ABI used by GCC and
    // Clang; another ABI would need other expectations.
    const std::string stringName = typeid(std::string).name();
    // Default stream formatting keeps six significant digits and drops trailing zeros: 3.14159265
    // becomes "3.14159", 100.0 becomes "100", and 1234567.0f needs an exponent, giving
    // "1.23457e+06". Null pointers become empty strings that still carry the string type.
    const Case cases[] = {
        {"nothing", [] { return Value(); }, "", kNone, ""},
        {"true", [] { return Value(true); }, "1", kBool, "b"},
        {"false", [] { return Value(false); }, "0", kBool, "b"},
        {"zero", [] { return Value(0); }, "0", kInt, "i"},
        {"negative int", [] { return Value(-42); }, "-42", kInt, "i"},
        {"smallest int", [] { return Value(INT_MIN); }, "-2147483648", kInt, "i"},
        {"0.1", [] { return Value(0.1); }, "0.1", kDouble, "d"},
        {"pi", [] { return Value(3.14159265); }, "3.14159", kDouble, "d"},
        {"1e10", [] { return Value(1e10); }, "1e+10", kDouble, "d"},
        {"2e-7", [] { return Value(2e-7); }, "2e-07", kDouble, "d"},
        {"0.5", [] { return Value(0.5); }, "0.5", kDouble, "d"},
        {"100.0", [] { return Value(100.0); }, "100", kDouble, "d"},
        {"negative double", [] { return Value(-2.5); }, "-2.5", kDouble, "d"},
        {"float 0.1", [] { return Value(0.1f); }, "0.1", kFloat, "f"},
        {"large float", [] { return Value(1234567.0f); }, "1.23457e+06", kFloat, "f"},
        {"empty string", [] { return Value(std::string()); }, "", kString, stringName},
        {"string with blanks", [] { return Value(std::string(" x y ")); }, " x y ", kString,
         stringName},
        {"literal text", [] { return Value("text"); }, "text", kString, stringName},
        {"null text", [] { return Value(static_cast<const char*>(nullptr)); }, "", kString,
         stringName},
        {"nullptr", [] { return Value(nullptr); }, "", kString, stringName},
        {"mutable text",
         [] {
             // This array dies when the lambda returns, so the row passes reliably only if Value
             // copies the characters instead of keeping the pointer.
             char text[] = "abc";
             return Value(static_cast<char*>(text));
         },
         "abc", kString, stringName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Value v = c.make();
        EXPECT_EQ(v.get<std::string>(), c.text);
        // Emptiness follows the text and not the type: Value(std::string()) is empty although it
        // has a type, while false is not, since its text is "0".
        EXPECT_EQ(v.empty(), c.text.empty());
        EXPECT_EQ(v.typeName(), c.typeName);
        expectTypes(v, c.types);
    }
}

TEST(Value, ReadsNumbersFromTheStartOfAnyTextWithoutThrowing) {
    struct Case {
        const char* text;
        int asInt;
        bool asBool;
        float asFloat;
        double asDouble;
    };
    // A read skips leading blanks, takes the longest numeric start and ignores the rest; with no
    // such start it gives zero. The int reader stops at '.' or 'e', so "1e+10" is 1 as int but
    // 1e10 as double. Bool follows the int reading, which makes "0.5" false. An int that is too
    // large clamps, so "99999999999" gives INT_MAX.
    const Case cases[] = {
        {"", 0, false, 0.0f, 0.0},
        {"   ", 0, false, 0.0f, 0.0},
        {"abc", 0, false, 0.0f, 0.0},
        {"true", 0, false, 0.0f, 0.0},
        {"-", 0, false, 0.0f, 0.0},
        {"x12", 0, false, 0.0f, 0.0},
        {"42", 42, true, 42.0f, 42.0},
        {"  42", 42, true, 42.0f, 42.0},
        {"\n\t42", 42, true, 42.0f, 42.0},
        {"42abc", 42, true, 42.0f, 42.0},
        {"4 2", 4, true, 4.0f, 4.0},
        {"+5", 5, true, 5.0f, 5.0},
        {"-7", -7, true, -7.0f, -7.0},
        {"0", 0, false, 0.0f, 0.0},
        {"-0", 0, false, -0.0f, -0.0},
        {"2.5", 2, true, 2.5f, 2.5},
        {"0.5", 0, false, 0.5f, 0.5},
        {".5", 0, false, 0.5f, 0.5},
        {"1e+10", 1, true, 1e10f, 1e10},
        {"3.14159", 3, true, 3.14159f, 3.14159},
        {"99999999999", INT_MAX, true, 99999999999.0f, 99999999999.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        const Value v{std::string(c.text)};
        EXPECT_EQ(v.get<int>(), c.asInt);
        EXPECT_EQ(v.get<bool>(), c.asBool);
        EXPECT_EQ(v.get<float>(), c.asFloat);
        EXPECT_EQ(v.get<double>(), c.asDouble);
        // Reading as a string returns the text untouched, including blanks and trailing characters
        // that the numeric reads skip.
        EXPECT_EQ(v.get<std::string>(), c.text);
        // Every read parses the whole text again: the same answer twice.
        EXPECT_EQ(v.get<int>(), c.asInt);
        EXPECT_EQ(v.get<double>(), c.asDouble);
    }
}

TEST(Value, ReadsAcrossTypesFromTheStoredText) {
    EXPECT_EQ(Value(2.5).get<int>(), 2);
    EXPECT_EQ(Value(7).get<double>(), 7.0);
    // Digits lost when storing don't come back: the text is "3.14159", and that is what the double
    // is parsed from.
    EXPECT_EQ(Value(3.14159265).get<double>(), 3.14159);
    EXPECT_EQ(Value(1e10).get<std::string>(), "1e+10");
    EXPECT_EQ(Value(true).get<std::string>(), "1");
    EXPECT_EQ(Value(true).get<int>(), 1);
    EXPECT_FALSE(Value(false).get<bool>());
    EXPECT_TRUE(Value(-3).get<bool>());
    EXPECT_EQ(Value(42).get<int>(), 42);
    EXPECT_EQ(Value(42).get<int>(), 42);
}

TEST(Value, ComparesTextsOnlyWhateverTheTypes) {
    struct Case {
        const char* what;
        Value a;
        Value b;
        bool equal;
    };
    // Numbers are equal when they print alike: 3.14159265 and 3.141592 both become "3.14159". The
    // reverse also holds: 0.5 and ".5" read as the same number but differ as text, so they are
    // unequal.
    const Case cases[] = {
        {"int and bool", Value(1), Value(true), true},
        {"int and double", Value(1), Value(1.0), true},
        {"bool and text", Value(true), Value("1"), true},
        {"int and text", Value(5), Value("5"), true},
        {"float and double", Value(0.1f), Value(0.1), true},
        {"double rounded to six digits", Value(3.14159265), Value(3.141592), true},
        {"empty text and nothing", Value(std::string()), Value(), true},
        {"zero and nothing", Value(0), Value(), false},
        {"false and zero", Value(false), Value(0), true},
        {"text with a blank", Value("1 "), Value(1), false},
        {"different ints", Value(1), Value(2), false},
        {"0.5 and .5", Value(0.5), Value(".5"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.equal);
        // Checks the swapped operands too, so that equality is symmetric, and then that != is its
        // exact negation.
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
    // Equal values may still have different types, so code that depends on the type must ask
    // isType and can't rely on ==.
    EXPECT_NE(Value(5).isType<int>(), Value("5").isType<int>());
}

TEST(Value, CopiesTakeTheWholeTextAndTheType) {
    const Value source(2.5);
    Value copy(source);
    EXPECT_TRUE(copy == source);
    expectTypes(copy, kDouble);

    // The old text is longer than the new one and of another type, so leftover characters or a
    // stale type would show after the assignment.
    Value target("old text");
    target = Value(7);
    EXPECT_EQ(target.get<std::string>(), "7");
    expectTypes(target, kInt);

    target = source;
    EXPECT_TRUE(target == source);
    EXPECT_EQ(target.get<std::string>(), "2.5");
    expectTypes(target, kDouble);

    // Assigning an empty value must clear the type as well as the text; clearing the text alone
    // would leave kDouble behind.
    target = Value();
    EXPECT_TRUE(target.empty());
    expectTypes(target, kNone);

    // The copy is independent of its source.
    copy = Value("changed");
    EXPECT_EQ(source.get<std::string>(), "2.5");
}

TEST(Value, AssigningAValueToItselfChangesNothing) {
    Value v("kept");
    // Through the reference, both sides of the assignment are the same object. An operator that
    // cleared its target before reading the source would lose "kept".
    Value& alias = v;
    v = alias;
    EXPECT_EQ(v.get<std::string>(), "kept");
    expectTypes(v, kString);
    // Self-move must keep the value too. An operator that takes the source's content and then
    // resets the source would leave `v` empty here.
    v = std::move(alias);
    EXPECT_EQ(v.get<std::string>(), "kept");
    expectTypes(v, kString);
}

TEST(Value, MovingHandsTheValueOverAndLeavesTheSourceLikeValue) {
    Value source(42);
    Value moved(std::move(source));
    EXPECT_EQ(moved.get<int>(), 42);
    expectTypes(moved, kInt);
    // Reading `source` after the move is intended. Value promises more than the "valid but
    // unspecified" state of standard library types: a moved-from value equals a default one in
    // text and type.
    expectLikeDefault(source);

    Value target("x");
    // The 42 now makes its second move, from `source` through `moved` into `target`, and must
    // replace both the text "x" and its string type.
    target = std::move(moved);
    EXPECT_EQ(target.get<int>(), 42);
    expectTypes(target, kInt);
    expectLikeDefault(moved);
}

TEST(Value, AMovedFromValueCanBeCopiedAssignedAndMovedAgain) {
    Value gone(1.5);
    Value taker(std::move(gone));

    // `gone` is used as the source of a copy, an assignment and a move in turn. None of these may
    // fail or bring back the old 1.5.
    Value copyOfGone(gone);
    expectLikeDefault(copyOfGone);
    // Starts with a real value, so the assignment has to erase the 3 and its int type and not
    // merely leave an empty target alone.
    Value assignedFromGone(3);
    assignedFromGone = gone;
    expectLikeDefault(assignedFromGone);
    Value movedFromGone(std::move(gone));
    expectLikeDefault(movedFromGone);
    Value& alias = gone;
    // Self-move once more, this time on a value that is already emptied.
    gone = std::move(alias);
    expectLikeDefault(gone);

    // An emptied value can be filled again by copy assignment. `taker` still holds 1.5, since
    // later operations on `gone` don't affect it.
    gone = taker;
    EXPECT_EQ(gone.get<double>(), 1.5);
    expectTypes(gone, kDouble);

    // Empties `gone` a second time, so that the next line refills it by move assignment from a
    // temporary.
    Value again(std::move(gone));
    gone = Value(true);
    EXPECT_TRUE(gone.get<bool>());
    expectTypes(gone, kBool);
}

TEST(Value, TextIsTheSameWhateverTheHostsGlobalLocale) {
    struct Host {
        const char* what;
        std::locale locale;
    };
    // In the last row the grouping string holds the byte 1, meaning groups of one digit, so even a
    // short number would be split by a stream that followed the global locale.
    const Host hosts[] = {{"decimal comma", VeskTest::decimalCommaLocale()},
                          {"grouping by three", VeskTest::groupingLocale()},
                          {"grouping every digit", VeskTest::groupingLocale("\1")}};
    for (const auto& host : hosts) {
        SCOPED_TRACE(host.what);
        // Must be a named object: it then lives to the end of the loop body, whereas a temporary
        // would be destroyed before the first check.
        const VeskTest::GlobalLocale installed(host.locale);
        EXPECT_EQ(Value(0.5).get<std::string>(), "0.5");
        EXPECT_EQ(Value(-2.5f).get<std::string>(), "-2.5");
        EXPECT_EQ(Value(1234567.0).get<std::string>(), "1.23457e+06");
        // An int is written with all its digits, unlike the double above, which is cut to six.
        // Seven digits also give a grouping locale places to insert separators.
        EXPECT_EQ(Value(1000000).get<std::string>(), "1000000");
        EXPECT_EQ(Value(-1234).get<std::string>(), "-1234");
        EXPECT_EQ(Value(123456.0).get<std::string>(), "123456");
        EXPECT_EQ(Value(std::string("2.5")).get<double>(), 2.5);
        EXPECT_EQ(Value(std::string("2.5")).get<float>(), 2.5f);
        // The comma ends the number under every host, even where it is the local decimal sign or
        // separator: "2,5" reads as 2 and "1,000" as 1.
        EXPECT_EQ(Value(std::string("2,5")).get<double>(), 2.0);
        EXPECT_EQ(Value(std::string("1,000")).get<int>(), 1);
        EXPECT_EQ(Value(1000000).get<int>(), 1000000);
        EXPECT_EQ(Value(0.5).get<double>(), 0.5);
        EXPECT_EQ(Value(123456.0).get<double>(), 123456.0);
    }
}

TEST(Value, InfinitiesAndNaNReadBackAsThemselves) {
    const double inf = std::numeric_limits<double>::infinity();
    const float finf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Value value;
        const char* text;
        double asDouble; // NaN: expect NaN
        float asFloat;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"double infinity", Value(inf), "inf", inf, finf},
        {"double minus infinity", Value(-inf), "-inf", -inf, -finf},
        {"float infinity", Value(finf), "inf", inf, finf},
        {"float minus infinity", Value(-finf), "-inf", -inf, -finf},
        {"double NaN", Value(nan), "nan", nan, std::nanf("")},
        {"float NaN", Value(std::numeric_limits<float>::quiet_NaN()), "nan", nan, std::nanf("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.get<std::string>(), c.text);
        // NaN compares unequal even to itself, so these rows need isnan; EXPECT_EQ would fail on a
        // correct result.
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(c.value.get<double>()));
            EXPECT_TRUE(std::isnan(c.value.get<float>()));
        } else {
            EXPECT_EQ(c.value.get<double>(), c.asDouble);
            EXPECT_EQ(c.value.get<float>(), c.asFloat);
        }
        // The text of what was read is the text that was stored.
        EXPECT_EQ(Value(c.value.get<double>()), c.value);
    }
    // A NaN with its sign bit set is written "-nan" and keeps its sign.
    const Value negativeNaN(std::copysign(nan, -1.0));
    EXPECT_EQ(negativeNaN.get<std::string>(), "-nan");
    EXPECT_TRUE(std::isnan(negativeNaN.get<double>()));
    // isnan ignores the sign, so the sign bit has to be checked on its own.
    EXPECT_TRUE(std::signbit(negativeNaN.get<double>()));
    EXPECT_EQ(Value(negativeNaN.get<double>()), negativeNaN);

    // Read as stream extraction reads numbers: blanks first, then a sign;
    // either case; the word ends the number. Integers are not affected.
    struct Text {
        const char* text;
        double asDouble;
    };
    // The zero rows mark the limits: "in" is an unfinished word, "- inf" has a blank after the
    // sign, and "xinf" doesn't start with the word.
    const Text texts[] = {{"  inf", inf},        {"+inf", inf}, {"-INF", -inf}, {"Infinity", inf},
                          {"\t-infinity", -inf}, {"in", 0.0},   {"- inf", 0.0}, {"xinf", 0.0}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(Value(std::string(t.text)).get<double>(), t.asDouble);
    }
    EXPECT_TRUE(std::isnan(Value(std::string(" NaN")).get<double>()));
    // The text "inf" has no leading digits, so the int reading is 0 and not the INT_MAX that an
    // overlong number gives. Bool follows it and is false, although the double is not zero.
    EXPECT_EQ(Value(inf).get<int>(), 0);
    EXPECT_FALSE(Value(inf).get<bool>());
}
