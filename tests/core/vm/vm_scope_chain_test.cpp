// The scope chain of nested runs that make their self its head: each run links
// its self to the chain for as long as it runs, and leaves no link behind.
#include <algorithm>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "vm_test_support.h"

namespace vmtest {
namespace {

// One nested run per entry of the plan: entry d is the index of the instance
// that is self of the run at depth d. The innermost run either returns or ends
// with an interpreter error.
struct ChainCase {
    std::vector<int32_t> plan;
    bool innermostFails;
};

struct Walk {
    std::vector<ZQObjectBase*> chain;  // from VMRun.ScopeChainHead outward
    bool endless = false;              // the walk came back to an object already seen
};

class VmScopeChainTest : public VmTest {
protected:
    static VmScopeChainTest* current_;
    CCode* code_ = nullptr;
    const ChainCase* case_ = nullptr;
    int32_t depth_ = 0;
    std::vector<Walk> walks_;  // one per depth, taken inside that run

    static Walk WalkChain(ZQObjectBase* from) {
        Walk walk;
        for (ZQObjectBase* scope = from; scope != nullptr; scope = scope->outerScope) {
            if (std::find(walk.chain.begin(), walk.chain.end(), scope) != walk.chain.end()) {
                walk.endless = true;
                break;
            }
            walk.chain.push_back(scope);
        }
        return walk;
    }

    static void Step(ScriptValue& result) {
        VmScopeChainTest* t = current_;
        t->walks_.push_back(WalkChain(VMRun.ScopeChainHead));
        const size_t next = static_cast<size_t>(++t->depth_);
        if (next < t->case_->plan.size()) {
            CInstance* self = t->world_.instances[static_cast<size_t>(t->case_->plan[next])].AsInstance();
            VM::Exec(t->code_, self, self, &result, nullptr, 0, nullptr, 1, nullptr);
        } else if (t->case_->innermostFails) {
            VM::Error(VMRun.CurrentState, "innermost run fails");
        }
    }

    void RunCase(const ChainCase& c) {
        case_ = &c;
        depth_ = 0;
        walks_.clear();
        CInstance* self = world_.instances[static_cast<size_t>(c.plan[0])].AsInstance();
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(code_, self, self, &result, nullptr, 0, nullptr, 1, nullptr);
        ScriptValue_Free(&result);
    }
};
VmScopeChainTest* VmScopeChainTest::current_ = nullptr;

std::string PlanText(const ChainCase& c) {
    std::string text;
    for (int32_t i : c.plan) text += std::to_string(i) + " ";
    return text + (c.innermostFails ? "(innermost fails)" : "");
}

TEST_F(VmScopeChainTest, NestedRunsLinkTheirSelvesOnlyWhileTheyRun) {
    for (int32_t i = 0; i < 3; ++i) AddInstance(100001 + i, 0);
    current_ = this;
    const int32_t step = Function_Add(
                             "vm_test_scope_chain_step",
                             [](ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue*) { Step(r); }, 0) -
                         1;
    code_ = Make("call.i " + std::to_string(step) + "(0)\nret.v", "scr_scope_chain");

    const ChainCase cases[] = {
        {{0}, false},       {{0, 1}, false},
        {{0, 1, 2}, false}, {{0, 1, 2}, true},  // an error ends the innermost run
        {{0, 0}, false},                        // a script run again on its own self
        {{0, 1, 0}, false}, {{0, 1, 0, 1}, true},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(PlanText(c));
        RunCase(c);
        TakeError();
        ASSERT_EQ(walks_.size(), c.plan.size());
        for (size_t d = 0; d < walks_.size(); ++d) {
            const Walk& walk = walks_[d];
            // The chain is finite, starts at the run's self and holds only the
            // selves of the runs still going (each once).
            EXPECT_FALSE(walk.endless) << "depth " << d;
            ASSERT_FALSE(walk.chain.empty());
            EXPECT_EQ(walk.chain[0], world_.instances[static_cast<size_t>(c.plan[d])].object) << "depth " << d;
            for (ZQObjectBase* scope : walk.chain) {
                const bool running =
                    std::any_of(c.plan.begin(), c.plan.begin() + static_cast<std::ptrdiff_t>(d) + 1,
                                [&](int32_t i) { return world_.instances[static_cast<size_t>(i)].object == scope; });
                EXPECT_TRUE(running) << "depth " << d;
            }
            // Without repeated selves it is exactly the runs, innermost first.
            std::vector<int32_t> running(c.plan.begin(), c.plan.begin() + static_cast<std::ptrdiff_t>(d) + 1);
            std::sort(running.begin(), running.end());
            if (std::adjacent_find(running.begin(), running.end()) == running.end()) {
                EXPECT_EQ(walk.chain.size(), d + 1) << "depth " << d;
                for (size_t k = 0; k < walk.chain.size() && k <= d; ++k) {
                    EXPECT_EQ(walk.chain[k], world_.instances[static_cast<size_t>(c.plan[d - k])].object);
                }
            }
        }
        // Once every run has ended no object links to a chain that is gone.
        EXPECT_EQ(VMRun.ScopeChainHead, nullptr);
        for (const TestInstance& t : world_.instances) EXPECT_EQ(t.object->outerScope, nullptr) << t.id;
    }
    EXPECT_EQ(VMRun.CurrentState, nullptr);
}

TEST_F(VmScopeChainTest, AnInstanceFreedAfterItsRunLeavesNoLinkInTheOthers) {
    // The outer run's self goes (as a destroyed instance does at the end of the
    // step); the instance that ran inside it must not still point at it.
    AddInstance(100001, 0);
    AddInstance(100002, 0);
    current_ = this;
    const int32_t step = Function_Add(
                             "vm_test_scope_chain_step",
                             [](ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue*) { Step(r); }, 0) -
                         1;
    code_ = Make("call.i " + std::to_string(step) + "(0)\nret.v", "scr_scope_chain");
    const ChainCase c{{0, 1}, false};
    RunCase(c);
    delete world_.instances[0].object;
    world_.instances.pop_front();

    // What the survivor's chain reaches now (a dangling link would be read here).
    const Walk left = WalkChain(world_.instances[0].object);
    EXPECT_FALSE(left.endless);
    EXPECT_EQ(left.chain.size(), 1u);

    // A later run on the survivor walks a chain of live objects only.
    const ChainCase again{{0}, false};
    RunCase(again);
    ASSERT_EQ(walks_.size(), 1u);
    EXPECT_FALSE(walks_[0].endless);
    EXPECT_EQ(walks_[0].chain.size(), 1u);
    EXPECT_EQ(world_.instances[0].object->outerScope, nullptr);
    EXPECT_EQ(TakeError(), "");
}

}  // namespace
}  // namespace vmtest
