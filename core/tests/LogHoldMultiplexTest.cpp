/*
 * Tests two sinks that pass lines on: one holds lines back and replays them to a later target, the
 * other hands each line to several children. Lines with known text and level go in, capture sinks
 * with different minimum levels take them, and the collected messages are compared in order. A
 * capture sink with minimum 0 takes every level used here.
 */
#include "Log/LogDispatcherHold.h"
#include "Log/LogDispatcherMultiplex.h"

#include "Log/ELogLevel.h"
#include "Log/LoggableCopy.h"

#include "KxTest/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// The tests dispatch these as temporaries that die with the statement, so a sink that keeps a line
// needs its own copy.
class Line : public Log::Loggable
{
public:
    Line(std::string message, int32_t level) : Loggable("Ns::f", "F.cpp", 1, level), FMessage(std::move(message)) {}
    std::string context() const override { return "this=[Global:]"; }
    std::string message() const override { return FMessage; }

private:
    std::string FMessage;
};

// Returns the texts in order of arrival, so one comparison checks content, count and order.
std::vector<std::string> messages(const KxLogTest::CaptureSink& sink)
{
    std::vector<std::string> out;
    for (const auto& line : sink.FLines)
        out.push_back(line->message());
    return out;
}

using Texts = std::vector<std::string>;

TEST(LogDispatcherHold, ReplaysKeptLinesInOrderAtOrAboveTheTargetsMinimum)
{
    auto hold = std::make_shared<Log::LogDispatcherHold>();
    hold->dispatch(Line("trace", Log::llTrace));
    hold->dispatch(Line("info", Log::llInfo));
    hold->dispatch(Line("warning", Log::llWarning));
    hold->dispatch(Line("debug", Log::llDebug));

    auto all = std::make_shared<KxLogTest::CaptureSink>(0);
    hold->replayTo(all);
    EXPECT_EQ(messages(*all), (Texts{"trace", "info", "warning", "debug"}));
    // The kept copy carries the source location too, not just the text.
    EXPECT_EQ(all->FLines[1]->function(), std::string("Ns::f"));

    auto infoAndUp = std::make_shared<KxLogTest::CaptureSink>(Log::llInfo);
    hold->replayTo(infoAndUp);
    EXPECT_EQ(messages(*infoAndUp), (Texts{"info", "warning"}));
    // Replaying keeps the lines.
    EXPECT_EQ(hold->heldCount(), 4u);
}

TEST(LogDispatcherHold, KeepsOnlyTheNewestLinesAndTellsHowManyWereDropped)
{
    Log::LogDispatcherHold hold(3);
    for (int i = 0; i < 5; ++i)
        hold.dispatch(Line("line " + std::to_string(i), Log::llDebug));
    EXPECT_EQ(hold.heldCount(), 3u);
    EXPECT_EQ(hold.droppedCount(), 2u);

    auto target = std::make_shared<KxLogTest::CaptureSink>(0);
    hold.replayTo(target);
    // Three kept lines plus the notice, which comes first because the gap lies before them.
    ASSERT_EQ(target->FLines.size(), 4u);
    EXPECT_EQ(target->FLines[0]->level(), Log::llWarning);
    EXPECT_EQ(target->FLines[0]->message(), "2 earlier log lines were dropped before this log was opened");
    EXPECT_EQ(messages(*target), (Texts{target->FLines[0]->message(), "line 2", "line 3", "line 4"}));

    // A target that takes errors only gets neither the notice nor the debug lines.
    auto errors = std::make_shared<KxLogTest::CaptureSink>(Log::llError);
    // The notice is a warning and therefore below this target's minimum as well.
    hold.replayTo(errors);
    EXPECT_TRUE(errors->FLines.empty());
}

TEST(LogDispatcherHold, TheDefaultRingHoldsFourThousandNinetySixLines)
{
    Log::LogDispatcherHold hold;
    for (int i = 0; i < 5000; ++i)
        hold.dispatch(Line("x", Log::llTrace));
    // 5000 lines into 4096 places push out the oldest 904.
    EXPECT_EQ(hold.heldCount(), 4096u);
    EXPECT_EQ(hold.droppedCount(), 5000u - 4096u);
}

TEST(LogDispatcherMultiplex, PassesEachLineToTheChildrenThatAcceptIt)
{
    Log::LogDispatcherMultiplex multiplex;
    auto everything = std::make_shared<KxLogTest::CaptureSink>(0);
    auto warnings = std::make_shared<KxLogTest::CaptureSink>(Log::llWarning);
    EXPECT_FALSE(multiplex.accepts(Log::llError));  // no child: nobody would write it

    multiplex.add(everything);
    multiplex.add(warnings);
    multiplex.add(everything);  // a second add of the same sink keeps one entry
    EXPECT_EQ(multiplex.childCount(), 2u);

    multiplex.dispatch(Line("debug", Log::llDebug));
    multiplex.dispatch(Line("error", Log::llError));
    EXPECT_EQ(messages(*everything), (Texts{"debug", "error"}));
    EXPECT_EQ(messages(*warnings), (Texts{"error"}));

    multiplex.remove(everything);
    // Same kind and same minimum, yet another object: removal goes by identity, so the remaining
    // child stays.
    multiplex.remove(std::make_shared<KxLogTest::CaptureSink>(0));  // unknown: ignored
    EXPECT_EQ(multiplex.childCount(), 1u);
    // The answer depends on the children left. With only the warnings sink, info has no taker any
    // more.
    EXPECT_FALSE(multiplex.accepts(Log::llInfo));
    EXPECT_TRUE(multiplex.accepts(Log::llWarning));
    multiplex.dispatch(Line("late", Log::llError));
    // The removed sink keeps its earlier lines but gets no new ones.
    EXPECT_EQ(messages(*everything), (Texts{"debug", "error"}));
    EXPECT_EQ(messages(*warnings), (Texts{"error", "late"}));
}

}  // namespace
