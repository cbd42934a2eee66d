// Collision categories on plain pair lists, and our 32-bit contact filter in a
// real world.
#include <gtest/gtest.h>

#include <string>

#include <box2d/b2_contact.h>

#include "physics/physics_categories.h"
#include "physics/physics_fixture.h"
#include "physics/physics_guard.h"
#include "physics/physics_world.h"
#include "physics_test_support.h"
#include "support/error_capture.h"

namespace {

using physicstest::TestGraph;
using physicstest::TestOwner;

constexpr int32_t A = 1, B = 2, C = 3, P = 4, X = 5, Y = 6, Lone = 7;

TEST(PhysicsCategoriesTest, PartnersShareTheirBitsEitherWayRound) {
    TestGraph graph;
    graph.pairs = {{A, B}};  // only A has a collision event for B
    PhysicsCategories categories;
    // Slots are handed out in order from 0, and slot n stands for bit n.
    const int32_t a = categories.Assign(graph, A);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(categories.Slot(a).mask, 0u);  // B has no slot yet
    const int32_t b = categories.Assign(graph, B);
    EXPECT_EQ(b, 1);
    // Giving B its slot also adds B's bit to the slot A already had. The single pair A, B
    // therefore fills both masks, whichever side holds the event.
    EXPECT_EQ(categories.Slot(a).mask, categories.Slot(b).bit);
    EXPECT_EQ(categories.Slot(b).mask, categories.Slot(a).bit);
    // Each bit marks a slot that changed since the last call: slots 0 and 1 give binary 11. Taking
    // the set clears it, so the repeated Assign below leaves 0.
    EXPECT_EQ(categories.TakeChanged(), 0b11u);
    EXPECT_EQ(categories.Assign(graph, A), a);
    EXPECT_EQ(categories.TakeChanged(), 0u);        // nothing grew
    EXPECT_EQ(categories.Assign(graph, Lone), -1);  // in no pair: collides with nothing
}

TEST(PhysicsCategoriesTest, ChildrenThatOnlyInheritShareTheParentsSlot) {
    TestGraph graph;
    graph.parents = {{C, P}};
    // The child has the same partners as its parent, two pairs against two, which counts as having
    // nothing of its own.
    graph.pairs = {{P, X}, {P, Y}, {C, X}, {C, Y}};
    PhysicsCategories categories;
    // The child asks first, yet the slot is filed under the parent, so the parent's later request
    // finds the same slot.
    const int32_t child = categories.Assign(graph, C);
    EXPECT_EQ(categories.Slot(child).object, P);
    EXPECT_EQ(categories.Assign(graph, P), child);

    graph.pairs.push_back({C, A});  // an event of the child's own: three pairs against two
    // A fresh table is needed, because the first one has already given the child its parent's
    // slot.
    PhysicsCategories own;
    const int32_t parentSlot = own.Assign(graph, P);
    const int32_t childSlot = own.Assign(graph, C);
    EXPECT_NE(childSlot, parentSlot);
    EXPECT_EQ(own.Slot(childSlot).object, C);
}

TEST(PhysicsCategoriesTest, ThirtyThirdOwnerGetsNoCategoryAndAnErrorEachTime) {
    ErrorCapture errors;
    TestGraph graph;
    // Each object is paired with itself, so it needs a category but brings no other object into
    // the table. Objects 0 to 31 take slots 0 to 31, one for each bit of a 32-bit mask.
    for (int32_t o = 0; o < 33; ++o) graph.pairs.push_back({o, o});
    PhysicsCategories categories;
    for (int32_t o = 0; o < 32; ++o) EXPECT_EQ(categories.Assign(graph, o), o);
    EXPECT_EQ(errors.Take(), "");
    const std::string message =
        "Unable to assign a collision category for object obj_32.\nConsider using parenting to reduce collision "
        "overheads where possible.";
    // The second attempt shows that the refusal is not remembered as already reported: the message
    // comes again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(categories.Assign(graph, 32), -1);
        EXPECT_NE(errors.Take().find(message), std::string::npos) << attempt;
    }
    // A self pair puts the slot's own bit into its mask. The 1 must be unsigned, since bit 31 is
    // the sign bit of an int.
    EXPECT_EQ(categories.Slot(31).bit, 1u << 31);
    EXPECT_EQ(categories.Slot(31).mask, 1u << 31);
}

// Two overlapping boxes with the given filter records: whether they touch.
bool Touch(const PhysicsFilter& a, const PhysicsFilter& b) {
    b2World* world = PhysicsGuard_CreateWorld(0.0f, 0.0f);
    PhysicsContactFilter filter;
    // The world keeps a pointer to the filter, so the filter must outlive it; the world is
    // destroyed below before this function returns.
    PhysicsGuard_SetContactFilter(world, &filter);
    b2PolygonShape box;
    box.SetAsBox(1.0f, 1.0f);
    b2FixtureDef def;
    def.shape = &box;
    def.density = 1.0f;
    b2BodyDef body;
    body.type = b2_dynamicBody;
    PhysicsGuard_CreateFixture(PhysicsGuard_CreateBody(world, body), def, a);
    // The boxes reach 1 to each side, so they span -1 to 1 and -0.5 to 1.5 and overlap clearly.
    // The filter alone decides the result.
    body.position.Set(0.5f, 0.0f);
    PhysicsGuard_CreateFixture(PhysicsGuard_CreateBody(world, body), def, b);
    // Box2D finds contacts while stepping; before the first step the contact list is empty.
    PhysicsGuard_Step(world, 1.0f / 60.0f, 8, 3);
    bool touching = false;
    // A contact exists as soon as the bounding boxes overlap, so IsTouching is asked as well.
    for (b2Contact* c = world->GetContactList(); c != nullptr; c = c->GetNext()) touching = touching || c->IsTouching();
    PhysicsGuard_DestroyWorld(world);
    return touching;
}

TEST(PhysicsContactFilterTest, HighBitsAndGroupsFollowTheLibrarysRule) {
    // Both bits lie above the 16 that Box2D's own filter fields hold, so a filter that cut the
    // values short would fail these cases.
    const uint32_t b20 = 1u << 20;
    const uint32_t b31 = 1u << 31;
    // Each record reads category, mask, group, slot. Without a shared group, both masks must hold
    // the other's category: in the first row they do, in the second b's mask is 0. Equal groups
    // other than 0 decide by sign, positive touches and negative does not, whatever the masks say.
    const struct {
        const char* name;
        PhysicsFilter a;
        PhysicsFilter b;
        bool touch;
    } cases[] = {
        {"bits 20 and 31 meet", {b20, b31, 0, 20}, {b31, b20, 0, 31}, true},
        {"one side's mask lacks the other", {b20, b31, 0, 20}, {b31, 0, 0, 31}, false},
        {"above 16 bits only", {b20, b20, 0, 20}, {b31, b31, 0, 31}, false},
        {"no category", {0, 0, 0, -1}, {b31, 0xFFFFFFFFu, 0, 31}, false},
        {"same positive group", {b20, 0, 3, 20}, {b31, 0, 3, 31}, true},
        {"same negative group", {b20, b31, -3, 20}, {b31, b20, -3, 31}, false},
        {"different groups use the bits", {b20, b31, -3, 20}, {b31, b20, -4, 31}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Touch(c.a, c.b), c.touch) << c.name;
}

// A body bound before its partner's object had a category learns the partner's
// bit when the partner's body is made.
TEST(PhysicsCategoriesTest, EarlierFixturesAreRefilteredWhenMasksGrow) {
    CPhysicsWorld world(0.1f, 60);
    // Without gravity the bodies are moved by nothing but their contacts.
    world.SetGravity(0.0f, 0.0f);
    TestGraph graph;
    graph.pairs = {{A, B}};
    CPhysicsFixture* box = PhysicsFixture_Create();
    box->SetBoxShape(1.0f, 1.0f);
    box->def.density = 1.0f;
    TestOwner a;
    a.objectIndex = A;
    TestOwner b;
    b.objectIndex = B;
    // At the world's scale of 0.1, a distance of 5 becomes 0.5, so the three boxes overlap
    // although their positions differ.
    b.x = 5.0f;
    TestOwner lone;
    lone.objectIndex = Lone;
    lone.x = -5.0f;
    ASSERT_EQ(world.BindFixture(*box, a.Owner(), graph, 0.0f, 0.0f), 0);
    // B has no slot yet, so the first body would collide with nothing if its filter were not
    // updated later.
    EXPECT_EQ(PhysicsGuard_Filter(a.physicsObject->body->GetFixtureList())->maskBits, 0u);
    ASSERT_EQ(world.BindFixture(*box, b.Owner(), graph, 0.0f, 0.0f), 0);
    ASSERT_EQ(world.BindFixture(*box, lone.Owner(), graph, 0.0f, 0.0f), 0);
    const PhysicsFilter* fa = PhysicsGuard_Filter(a.physicsObject->body->GetFixtureList());
    const PhysicsFilter* fl = PhysicsGuard_Filter(lone.physicsObject->body->GetFixtureList());
    // A holds slot 0 and B slot 1, so A's category is 1 and its mask has grown to 2 through B's
    // binding.
    EXPECT_EQ(fa->categoryBits, 1u);
    EXPECT_EQ(fa->maskBits, 2u);
    EXPECT_EQ(fl->categoryBits, 0u);
    EXPECT_EQ(fl->maskBits, 0u);
    EXPECT_EQ(lone.physicsObject->categorySlot, -1);
    world.StepLibrary(60);
    int32_t touching = 0;
    for (b2Contact* c = world.Library()->GetContactList(); c != nullptr; c = c->GetNext()) touching += c->IsTouching();
    EXPECT_EQ(touching, 1);  // A with B; the lone body touches A but meets nothing
    // The definitions are kept outside the world and would otherwise remain for the next test.
    PhysicsFixture_DeleteAll();
}

}  // namespace
