// SPDX-License-Identifier: Apache-2.0
#include <vesk/attribute.h>
#include <vesk/undoableCommand.h>
#include <vesk/value.h>

#include "attrStubs.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using namespace Vesk_v3;
using namespace AttrTest;

namespace {

using Journal = std::vector<std::string>;

// Formats through operator<<. The journal entries written by the stubs' set() and the entries
// expectSetCmdRoundTrip() expects both come from here, so rounding to the stream's default
// precision cannot make them disagree. A double 1e10 becomes "1e+10" and true becomes "1".
template <typename T> std::string show(const T& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}
// Chosen over the general template by partial ordering, being more specialised. Vector3i(-1, 0, 9)
// becomes "-1,0,9".
template <typename T> std::string show(const TypedVector3<T>& v) {
    return show(v.x()) + "," + show(v.y()) + "," + show(v.z());
}
// Color3f(1, 0.5f, 0) becomes "1,0.5,0".
template <typename T> std::string show(const TypedColor3<T>& c) {
    return show(c.r()) + "," + show(c.g()) + "," + show(c.b());
}

// The metadata part every stub shares: a map, and a journal of every call.
template <typename Base> class MetadataStub : public Base {
public:
    explicit MetadataStub(const std::shared_ptr<SceneItem>& item) : Base(item) {}

    bool hasValue() const override { return true; }
    std::string name() const override { return "attr"; }
    std::string documentation() const override { return ""; }
    std::string string() const override { return ""; }

    // A missing key and a key holding an empty Value give equal results here; hasMetadata() is
    // what tells them apart. The call is journalled before the lookup, so a miss leaves an entry
    // too.
    Value getMetadata(const std::string& key) const override {
        journal.push_back("getMetadata " + key);
        const auto found = metadata.find(key);
        return found == metadata.end() ? Value() : found->second;
    }
    // The journal gets the value's text while the map keeps the Value itself: Value(42) is logged
    // as "setMetadata k 42" and can still be read back as an int.
    bool setMetadata(const std::string& key, const Value& value) override {
        journal.push_back("setMetadata " + key + " " + value.get<std::string>());
        metadata[key] = value;
        return true;
    }
    // erase() gives the number of keys removed, 0 or 1, so the result is true exactly when the key
    // was present.
    bool clearMetadata(const std::string& key) override {
        journal.push_back("clearMetadata " + key);
        return metadata.erase(key) != 0;
    }
    bool hasMetadata(const std::string& key) const override {
        journal.push_back("hasMetadata " + key);
        return metadata.count(key) != 0;
    }

    // Public so that tests can seed and inspect it without adding journal entries. Note that
    // operator[] inserts an empty Value for a missing key, so presence has to be checked with
    // count().
    std::map<std::string, Value> metadata;
    // Mutable because the const getters record themselves too. Tests compare the whole sequence,
    // so an extra, missing or reordered call fails them.
    mutable Journal journal;
    // When set, get() and set() throw std::runtime_error with it.
    const char* failure = nullptr;
};

// A typed attribute backed by a plain member. get() and set() journal first and check `failure`
// second, so a throwing call still leaves its entry, and a throwing set() leaves `value` as it
// was. The `this->` is needed because the base depends on T, so its members are not found by
// unqualified lookup.
template <typename T> class StubTyped : public MetadataStub<TypedAttribute<T>> {
public:
    explicit StubTyped(const std::shared_ptr<SceneItem>& item, T initial = T())
        : MetadataStub<TypedAttribute<T>>(item), value(initial) {}

    T get() const override {
        this->journal.push_back("get");
        if (this->failure) throw std::runtime_error(this->failure);
        return value;
    }
    void set(const T& v) override {
        this->journal.push_back("set " + show(v));
        if (this->failure) throw std::runtime_error(this->failure);
        value = v;
    }

    T value;
};

// The enum counterpart of StubTyped. It does not look at `failure`, and set() takes any text
// without comparing it with getEnumValues().
class StubEnum : public MetadataStub<AttributeEnumString> {
public:
    explicit StubEnum(const std::shared_ptr<SceneItem>& item, std::string initial = "")
        : MetadataStub<AttributeEnumString>(item), value(std::move(initial)) {}

    std::string get() const override {
        journal.push_back("get");
        return value;
    }
    void set(const std::string& v) override {
        journal.push_back("set " + v);
        value = v;
    }
    EnumValues getEnumValues() const override { return {"low", "high"}; }

    std::string value;
};

// Has no value of its own, so it serves the tests of type names and metadata commands.
class StubGeneric : public MetadataStub<AttributeGeneric> {
public:
    using MetadataStub<AttributeGeneric>::MetadataStub;
    std::string nativeType() const override { return "matrix"; }
};

// Makes a new item on every call, so two calls give different pointers with equal paths.
std::shared_ptr<SceneItem> anItem() {
    return makeItem(makePath(1, {"a"}));
}

// setCmd on an attribute holding `initial`, with `target`, through every step.
template <typename T, typename A> void expectSetCmdRoundTrip(const T& initial, const T& target) {
    // A must be constructible from an item and an initial value, and must expose `value` and
    // `journal`, as StubTyped and StubEnum do.
    const auto attr = std::make_shared<A>(anItem(), initial);
    const auto cmd = attr->setCmd(target);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(attr->value, initial) << "made, not run";
    cmd->execute();
    EXPECT_EQ(attr->value, target);
    cmd->undo();
    EXPECT_EQ(attr->value, initial);
    cmd->redo();
    EXPECT_EQ(attr->value, target);
    // The single "get" comes from making the command; execute, undo and redo add one set() apiece
    // and read nothing. For 3 and 5 the journal is "get", "set 5", "set 3", "set 5".
    EXPECT_EQ(attr->journal, (Journal{"get", "set " + show(target), "set " + show(initial),
                                      "set " + show(target)}));
}

} // namespace

TEST(Attribute, TypeNameConstantsHaveTheirTexts) {
    struct Case {
        const char* constant;
        const char* text;
    };
    const Case cases[] = {
        {Attribute::kInvalid, "Invalid"},
        {Attribute::kBool, "Bool"},
        {Attribute::kInt, "Int"},
        {Attribute::kFloat, "Float"},
        {Attribute::kDouble, "Double"},
        {Attribute::kString, "String"},
        {Attribute::kColorFloat3, "ColorFloat3"},
        {Attribute::kEnumString, "EnumString"},
        {Attribute::kInt3, "Int3"},
        {Attribute::kFloat3, "Float3"},
        {Attribute::kDouble3, "Double3"},
        {Attribute::kGeneric, "Generic"},
        {Attribute::kLocked, "Locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares characters; EXPECT_EQ on two const char* would compare addresses.
        EXPECT_STREQ(c.constant, c.text);
    }
}

TEST(Attribute, EveryClassReportsItsTypeName) {
    const auto item = anItem();
    struct Case {
        std::shared_ptr<Attribute> attr;
        const char* expected;
    };
    const Case cases[] = {
        {std::make_shared<StubTyped<bool>>(item), Attribute::kBool},
        {std::make_shared<StubTyped<int>>(item), Attribute::kInt},
        {std::make_shared<StubTyped<float>>(item), Attribute::kFloat},
        {std::make_shared<StubTyped<double>>(item), Attribute::kDouble},
        {std::make_shared<StubTyped<std::string>>(item), Attribute::kString},
        {std::make_shared<StubTyped<Color3f>>(item), Attribute::kColorFloat3},
        {std::make_shared<StubTyped<Vector3i>>(item), Attribute::kInt3},
        {std::make_shared<StubTyped<Vector3f>>(item), Attribute::kFloat3},
        {std::make_shared<StubTyped<Vector3d>>(item), Attribute::kDouble3},
        {std::make_shared<StubEnum>(item), Attribute::kEnumString},
        {std::make_shared<StubGeneric>(item), Attribute::kGeneric},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.attr->type(), c.expected);
        // Pointer equality: the attribute must hand back the very item it was given, not another
        // one with the same path.
        EXPECT_EQ(c.attr->sceneItem(), item);
    }
    // A null item is enough here, since type() is expected to depend on the class alone.
    EXPECT_EQ(StubTyped<TypedVector3<double>>(nullptr).type(), "Double3");
    static_assert(std::is_same_v<AttributeDouble3, TypedAttribute<TypedVector3<double>>>);
    static_assert(std::is_same_v<AttributeColorFloat3, TypedAttribute<TypedColor3<float>>>);
    static_assert(std::is_same_v<AttributeString, TypedAttribute<std::string>>);
}

TEST(Attribute, AttributeKeepsItsItemAlive) {
    auto item = anItem();
    const std::weak_ptr<SceneItem> watch = item;
    const auto attr = std::make_shared<StubTyped<int>>(item);
    // Drops the test's own reference, leaving the attribute as the owner that keeps `watch` from
    // expiring.
    item.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(attr->sceneItem()->path(), makePath(1, {"a"}));
}

// The inner blocks end each SCOPED_TRACE before the next type starts. A failed ASSERT in the
// helper returns from the helper only, so the remaining types still run.
TEST(Attribute, SetCmdSetsOnExecuteAndRedoAndRestoresOnUndoForEveryType) {
    {
        SCOPED_TRACE("int");
        expectSetCmdRoundTrip<int, StubTyped<int>>(3, 5);
    }
    {
        SCOPED_TRACE("bool");
        expectSetCmdRoundTrip<bool, StubTyped<bool>>(false, true);
    }
    {
        SCOPED_TRACE("float");
        expectSetCmdRoundTrip<float, StubTyped<float>>(1.5f, -2.25f);
    }
    {
        SCOPED_TRACE("double");
        expectSetCmdRoundTrip<double, StubTyped<double>>(0.1, 1e10);
    }
    {
        SCOPED_TRACE("string");
        expectSetCmdRoundTrip<std::string, StubTyped<std::string>>("before", "after");
    }
    {
        SCOPED_TRACE("colour");
        expectSetCmdRoundTrip<Color3f, StubTyped<Color3f>>(Color3f(0, 0, 0), Color3f(1, 0.5f, 0));
    }
    {
        SCOPED_TRACE("int3");
        expectSetCmdRoundTrip<Vector3i, StubTyped<Vector3i>>(Vector3i(1, 2, 3), Vector3i(-1, 0, 9));
    }
    {
        SCOPED_TRACE("float3");
        expectSetCmdRoundTrip<Vector3f, StubTyped<Vector3f>>(Vector3f(), Vector3f(0.5f, 1, 2));
    }
    {
        SCOPED_TRACE("double3");
        expectSetCmdRoundTrip<Vector3d, StubTyped<Vector3d>>(Vector3d(1, 1, 1), Vector3d(2, 3, 4));
    }
    {
        SCOPED_TRACE("enum string");
        expectSetCmdRoundTrip<std::string, StubEnum>("low", "high");
    }
}

TEST(Attribute, SetCmdCapturesThePreviousValueWhenMade) {
    const auto attr = std::make_shared<StubTyped<int>>(anItem(), 3);
    const auto first = attr->setCmd(5);
    // Made while the value is still 3, before `first` has run, so it captures 3 and not 5.
    const auto second = attr->setCmd(7);

    first->execute();
    second->execute();
    EXPECT_EQ(attr->value, 7);
    second->undo();
    EXPECT_EQ(attr->value, 3) << "both commands captured 3";
    // A value neither command knows about. Undo must write the captured 3 over it without looking
    // at the current value.
    attr->value = 9;
    first->undo();
    EXPECT_EQ(attr->value, 3);
}

TEST(Attribute, UndoOfANeverExecutedSetCmdSetsThePreviousValue) {
    const auto attr = std::make_shared<StubTyped<int>>(anItem(), 3);
    const auto cmd = attr->setCmd(5);
    // Differs from both the captured 3 and the target 5, so an undo that did nothing would leave 4
    // and be noticed.
    attr->value = 4;
    cmd->undo();
    EXPECT_EQ(attr->value, 3);
}

TEST(Attribute, SetCmdKeepsTheAttributeAliveAndRunsThroughTheRuntimesSet) {
    auto attr = std::make_shared<StubTyped<int>>(anItem(), 1);
    const std::weak_ptr<StubTyped<int>> watch = attr;
    const std::shared_ptr<AttributeInt> asBase = attr;
    const auto cmd = asBase->setCmd(2);
    attr.reset();
    ASSERT_FALSE(watch.expired());
    cmd->execute();
    // The command was made through the base type, yet the write lands in the stub's own member, so
    // it went through the virtual set().
    EXPECT_EQ(watch.lock()->value, 2);
}

TEST(Attribute, SetMetadataCmdOnANewKeyStoresOnRedoAndClearsOnUndo) {
    const auto attr = std::make_shared<StubTyped<int>>(anItem());
    const auto cmd = attr->setMetadataCmd("k", Value(42));
    EXPECT_TRUE(attr->metadata.empty()) << "made, not run";
    // Making the command asks whether the key exists and then reads it, even though the key is
    // absent here.
    EXPECT_EQ(attr->journal, (Journal{"hasMetadata k", "getMetadata k"}));
    // Leaves just the execute, undo and redo entries for the comparison at the end.
    attr->journal.clear();

    cmd->execute();
    ASSERT_EQ(attr->metadata.count("k"), 1u);
    EXPECT_EQ(attr->metadata["k"].get<int>(), 42);
    cmd->undo();
    EXPECT_EQ(attr->metadata.count("k"), 0u) << "cleared, not set to an empty value";
    cmd->redo();
    // Stored from the number 42, the value is expected to equal one made from the text "42".
    EXPECT_EQ(attr->metadata["k"], Value("42"));
    EXPECT_EQ(attr->journal, (Journal{"setMetadata k 42", "clearMetadata k", "setMetadata k 42"}));
}

TEST(Attribute, SetMetadataCmdOnAnExistingKeyRestoresTheEarlierValue) {
    struct Case {
        const char* what;
        Value earlier;
    };
    // The empty value is the case that matters most: the key exists, so undo must set it back,
    // although getMetadata() returns the same as for a missing key.
    const Case cases[] = {
        {"earlier text", Value("old")},
        {"earlier number", Value(1.5)},
        {"earlier empty value", Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto attr = std::make_shared<StubEnum>(anItem());
        attr->metadata["k"] = c.earlier;
        const auto cmd = attr->setMetadataCmd("k", Value("new"));
        EXPECT_EQ(attr->metadata["k"], c.earlier);

        cmd->execute();
        EXPECT_EQ(attr->metadata["k"], Value("new"));
        cmd->undo();
        // Must come before the operator[] below, which would create a missing key with an empty
        // Value and let the empty case pass.
        ASSERT_EQ(attr->metadata.count("k"), 1u) << "set back, not cleared";
        EXPECT_EQ(attr->metadata["k"], c.earlier);
        EXPECT_EQ(attr->journal.back(), "setMetadata k " + c.earlier.get<std::string>());
    }
}

TEST(Attribute, SetMetadataCmdCapturesTheStateWhenMade) {
    const auto attr = std::make_shared<StubGeneric>(anItem());
    const auto cmd = attr->setMetadataCmd("k", Value(1));
    // Stored after the command was made. Undo still clears the key, because it acts on the absence
    // seen at creation and does not look again.
    attr->metadata["k"] = Value(2);
    cmd->undo();
    EXPECT_EQ(attr->metadata.count("k"), 0u) << "the key held nothing when the command was made";
}

// A command needs shared ownership of its attribute, which an object on the stack cannot give. The
// journals show that the earlier state is read before the exception, and that nothing is written.
TEST(Attribute, CommandsOnAnAttributeWithoutSharedOwnerThrowBadWeakPtr) {
    {
        SCOPED_TRACE("setCmd");
        StubTyped<int> onStack(anItem(), 3);
        EXPECT_THROW(onStack.setCmd(5), std::bad_weak_ptr);
        EXPECT_EQ(onStack.journal, Journal{"get"}) << "get() runs first";
        EXPECT_EQ(onStack.value, 3);
    }
    {
        SCOPED_TRACE("enum setCmd");
        StubEnum onStack(anItem(), "low");
        EXPECT_THROW(onStack.setCmd("high"), std::bad_weak_ptr);
        EXPECT_EQ(onStack.journal, Journal{"get"});
    }
    {
        SCOPED_TRACE("setMetadataCmd");
        StubGeneric onStack(anItem());
        EXPECT_THROW(onStack.setMetadataCmd("k", Value(1)), std::bad_weak_ptr);
        EXPECT_EQ(onStack.journal, (Journal{"hasMetadata k", "getMetadata k"}));
        EXPECT_TRUE(onStack.metadata.empty());
    }
}

TEST(Attribute, RuntimeExceptionsPassThroughTheCommands) {
    const auto attr = std::make_shared<StubTyped<int>>(anItem(), 3);
    attr->failure = "locked";
    // Here get() throws while the earlier value is being read, so no command is made.
    EXPECT_THROW(attr->setCmd(5), std::runtime_error);

    attr->failure = nullptr;
    // Made with the failure switched off, so the command holds 3 and the steps below fail in set()
    // instead.
    const auto cmd = attr->setCmd(5);
    attr->failure = "locked";
    // The same command goes through all three steps, so undo and redo are also tried after an
    // execute that threw.
    for (const char* step : {"execute", "undo", "redo"}) {
        SCOPED_TRACE(step);
        try {
            if (std::string(step) == "execute") cmd->execute();
            if (std::string(step) == "undo") cmd->undo();
            if (std::string(step) == "redo") cmd->redo();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "locked");
        }
    }
    // StubTyped::set() throws before it assigns, so none of the three attempts changed the value.
    EXPECT_EQ(attr->value, 3);
}
