// The ds_stack, ds_queue and ds_priority builtins at script level.
#include "ds_builtin_test_support.h"

namespace ds_stack_queue_builtins_test {

using namespace dstest;

using DsSequenceBuiltins = DsBuiltinsTest;

TEST_F(DsSequenceBuiltins, StackPushesInArgumentOrder) {
    // Values go in from left to right, so 3 is pushed last and is both the top and the first value
    // popped.
    const V stack = Call("ds_stack_create");
    Call("ds_stack_push", {stack, 1, 2, 3});
    EXPECT_EQ(Call("ds_stack_size", {stack}).Real(), 3.0);
    EXPECT_EQ(Call("ds_stack_top", {stack}).Real(), 3.0);
    std::vector<double> popped;
    // Four pops on three values: the fourth meets the empty stack and gives undefined, recorded as
    // -1, a number that was never pushed.
    for (int32_t i = 0; i < 4; ++i) {
        const V r = Call("ds_stack_pop", {stack});
        popped.push_back(r.IsUndefined() ? -1 : r.Real());
    }
    EXPECT_EQ(popped, (std::vector<double>{3, 2, 1, -1}));  // then undefined
    EXPECT_TRUE(Call("ds_stack_top", {stack}).IsUndefined());
    EXPECT_EQ(Call("ds_stack_empty", {stack}).Real(), 1.0);
    EXPECT_EQ(Messages(), "");
    // The index alone is the index error, the stack live or not.
    Call("ds_stack_push", {stack});
    EXPECT_TRUE(TookIndexError());
    Call("ds_stack_destroy", {stack});
}

TEST_F(DsSequenceBuiltins, QueueEnqueuesInArgumentOrder) {
    const V queue = Call("ds_queue_create");
    Call("ds_queue_enqueue", {queue, 1, 2, 3});
    EXPECT_EQ(Call("ds_queue_head", {queue}).Real(), 1.0);
    EXPECT_EQ(Call("ds_queue_tail", {queue}).Real(), 3.0);
    std::vector<double> taken;
    // The same drain as for the stack, but the values come out in the order they went in, with -1
    // again standing for the undefined of an empty queue.
    for (int32_t i = 0; i < 4; ++i) {
        const V r = Call("ds_queue_dequeue", {queue});
        taken.push_back(r.IsUndefined() ? -1 : r.Real());
    }
    EXPECT_EQ(taken, (std::vector<double>{1, 2, 3, -1}));
    EXPECT_TRUE(Call("ds_queue_head", {queue}).IsUndefined());
    EXPECT_TRUE(Call("ds_queue_tail", {queue}).IsUndefined());
    // The index alone does nothing and says nothing, even for a dead queue.
    Call("ds_queue_enqueue", {queue});
    Call("ds_queue_enqueue", {99});
    EXPECT_EQ(Messages(), "");
    // Still 0, so the call with the index alone did not add an undefined value to the live queue.
    EXPECT_EQ(Call("ds_queue_size", {queue}).Real(), 0.0);
    Call("ds_queue_destroy", {queue});
}

// ds_queue_copy rounds its source index, ds_stack_copy truncates it; the text
// forms travel between containers of the kind.
TEST_F(DsSequenceBuiltins, CopiesAndTextForms) {
    // Stack i and queue i both hold the values 0 to i, so their sizes are 1, 2 and 3 and a size
    // tells which container a copy came from. The literal indexes below rely on creation handing
    // out 0, 1 and 2 in this order.
    for (int32_t i = 0; i < 3; ++i) {
        const V stack = Call("ds_stack_create");
        const V queue = Call("ds_queue_create");
        for (int32_t j = 0; j <= i; ++j) {
            Call("ds_stack_push", {stack, j});
            Call("ds_queue_enqueue", {queue, j});
        }
    }
    Call("ds_queue_copy", {0, 1.5});
    EXPECT_EQ(Call("ds_queue_size", {0}).Real(), 3.0);  // queue 2
    // Rounding would pick stack 2 and give 3 values here; cutting 1.5 down to 1 gives 2.
    Call("ds_stack_copy", {0, 1.5});
    EXPECT_EQ(Call("ds_stack_size", {0}).Real(), 2.0);  // stack 1
    // Source and target are the same stack; the copy must pass without a message.
    Call("ds_stack_copy", {0, 0});
    // Queue 0 already holds the three values copied from queue 2, so queue 1 grows from 2 to 3.
    // Had 0.5 gone up to 1, the queue would be copied onto itself and stay at 2.
    Call("ds_queue_copy", {1, 0.5});  // queue 0 (halves to even)
    EXPECT_EQ(Call("ds_queue_size", {1}).Real(), 3.0);
    EXPECT_EQ(Messages(), "");
    Call("ds_queue_copy", {0, "2"});  // a rounded source takes no text: no queue
    EXPECT_TRUE(TookIndexError());

    // One row for each kind of container, so that the same steps run on both; prefix is the first
    // eight hex digits its text must have.
    struct Form {
        const char* write;
        const char* read;
        const char* size;
        const char* prefix;
    } forms[] = {
        {"ds_stack_write", "ds_stack_read", "ds_stack_size", "65000000"},
        {"ds_queue_write", "ds_queue_read", "ds_queue_size", "C9000000"},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.write);
        // Container 2 has only been a source so far and still holds its three values.
        const V text = Call(f.write, {2});
        EXPECT_EQ(text.Text().substr(0, 8), f.prefix);
        // Reading replaces what container 0 held, so writing it again must give the same text.
        Call(f.read, {0, text});
        EXPECT_EQ(Call(f.write, {0}).Text(), text.Text());
        Call(f.read, {0, ObjectArg()});
        Call(f.read, {0, "2D010000"});  // a list's text: refused
        // The 3 values come from the good read above; neither the object argument nor the list's
        // text may change them or leave a message.
        EXPECT_EQ(Call(f.size, {0}).Real(), 3.0);
    }
    EXPECT_EQ(Messages(), "");
    for (int32_t i = 0; i < 3; ++i) {
        Call("ds_stack_destroy", {i});
        Call("ds_queue_destroy", {i});
    }
}

TEST_F(DsSequenceBuiltins, PriorityQueue) {
    const V queue = Call("ds_priority_create");
    // On an empty queue the find calls give undefined while delete_min gives a number, so a caller
    // cannot test both results the same way.
    EXPECT_TRUE(Call("ds_priority_find_min", {queue}).IsUndefined());
    EXPECT_TRUE(Call("ds_priority_find_max", {queue}).IsUndefined());
    EXPECT_EQ(Call("ds_priority_delete_min", {queue}).Real(), 0.0);  // the operation's real 0
    Call("ds_priority_add", {queue, "low", 1});
    Call("ds_priority_add", {queue, "high", 9});
    Call("ds_priority_add", {queue, "mid", 5});
    EXPECT_EQ(Call("ds_priority_find_min", {queue}).Text(), "low");
    EXPECT_EQ(Call("ds_priority_find_max", {queue}).Text(), "high");
    EXPECT_EQ(Call("ds_priority_find_priority", {queue, "mid"}).Real(), 5.0);
    EXPECT_TRUE(Call("ds_priority_find_priority", {queue, "none"}).IsUndefined());
    // Moving from 5 to 10 takes "mid" past the 9 of "high", so the maximum changes without a new
    // entry being added.
    Call("ds_priority_change_priority", {queue, "mid", 10});
    EXPECT_EQ(Call("ds_priority_find_max", {queue}).Text(), "mid");
    EXPECT_EQ(Call("ds_priority_delete_max", {queue}).Text(), "mid");
    Call("ds_priority_delete_value", {queue, "low"});
    EXPECT_EQ(Call("ds_priority_size", {queue}).Real(), 1.0);
    // With "mid" and "low" gone, "high" is the only entry left and therefore also the minimum.
    EXPECT_EQ(Call("ds_priority_delete_min", {queue}).Text(), "high");
    EXPECT_EQ(Call("ds_priority_empty", {queue}).Real(), 1.0);
    EXPECT_EQ(Messages(), "");
    Call("ds_priority_destroy", {queue});
}

// ds_priority_write rounds its index; the legacy flag of ds_priority_read is a
// ZQGB truth (0.75 is true), that of ds_stack_read a ZQGI32 number (0.75 is 0).
// A standard text read as legacy does not hold its records and changes nothing.
TEST_F(DsSequenceBuiltins, RoundedWriteAndLegacyFlags) {
    const V p0 = Call("ds_priority_create");
    const V p1 = Call("ds_priority_create");
    Call("ds_priority_add", {p0, 1, 2});
    // 0.5 rounds to the even 0 and writes p0, while 1.5 on the next line rounds to 2, one past p1.
    // Both rely on p0 and p1 having indexes 0 and 1.
    EXPECT_EQ(Call("ds_priority_write", {0.5}).Text(), Call("ds_priority_write", {0}).Text());
    EXPECT_TRUE(Call("ds_priority_write", {1.5}).IsUndefined());  // queue 2: none
    EXPECT_TRUE(TookIndexError());
    const V text = Call("ds_priority_write", {p0});

    // Both texts hold one record in the standard form, so sizeAfter is 1 where the flag counts as
    // false and 0 where it selects the legacy form and the read is refused. The same 0.75 gives 0
    // for the priority queue and 1 for the stack.
    struct Case {
        const char* read;
        const char* size;
        V flag;
        double sizeAfter;
    } cases[] = {
        {"ds_priority_read", "ds_priority_size", 0.75, 0},
        {"ds_priority_read", "ds_priority_size", 0.5, 1},
        {"ds_stack_read", "ds_stack_size", 0.75, 1},
        {"ds_stack_read", "ds_stack_size", 1, 0},
    };
    const V stack = Call("ds_stack_create");
    Call("ds_stack_push", {stack, 1});
    const V stackText = Call("ds_stack_write", {stack});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.read) + " " + std::to_string(c.flag.Real()));
        const bool isStack = std::string(c.read) == "ds_stack_read";
        // A read must start from an empty target, or a refused one could not be told from a good
        // one by size. Stack cases get a new stack; priority cases share p1, which is cleared
        // after each.
        const V target = isStack ? Call("ds_stack_create") : p1;
        Call(c.read, {target, isStack ? stackText : text, c.flag});
        EXPECT_EQ(Call(c.size, {target}).Real(), c.sizeAfter);
        if (isStack)
            Call("ds_stack_destroy", {target});
        else
            Call("ds_priority_clear", {target});
    }
    EXPECT_EQ(Messages(), "");
    Call("ds_stack_destroy", {stack});
    Call("ds_priority_destroy", {p0});
    Call("ds_priority_destroy", {p1});
}

}  // namespace ds_stack_queue_builtins_test
