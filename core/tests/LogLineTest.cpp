/*
 * Checks single log lines: their layout, how message parts are joined, the function names the
 * macros record, and the level checks a line must pass before it is written. Layout tests format
 * records with a fixed time and thread and pin the time zone, because times are printed as local
 * time. The others write through the macros or a line object and read back what a capture sink
 * collected. A line is delivered when its object is destroyed, so captures are read only after
 * that.
 */
#include "Log/Log.h"
#include "Log/LogDispatcherDebugString.h"
#include "Platform/Thread.h"

#include "KxTest/LogCapture.h"

#include <gtest/gtest.h>

#include <iomanip>

using KxLogTest::ScopedCapture;
using KxLogTest::ScopedTimeZone;

namespace KxLogTest
{

// A record with a fixed time and thread, so that its text is known byte for byte.
class FixedRecord : public Log::Loggable
{
public:
    FixedRecord(const char* function, const char* file, int32_t line, int32_t level, std::string context,
                std::string message)
        : Loggable(function, file, line, level), FContext(std::move(context)), FMessage(std::move(message))
    {
        // Replaces what the base class recorded. 29702.037 seconds are 8 hours (28800), 15 minutes
        // (900) and 2.037 seconds, hence 08:15:02.037.
        FTime = Utils::Time::fromUnixTimeUS(29702037000ULL);  // 1970-01-01 08:15:02.037 UTC
        FThreadId = 5120;
    }
    std::string context() const override { return FContext; }
    std::string message() const override { return FMessage; }

private:
    std::string FContext;
    std::string FMessage;
};

// Each member logs from another kind of function, so that the macros meet lambdas, templates,
// operators and static functions. The names and texts are repeated in the table of the macro test
// and must change together with it.
struct Widget
{
    int FSize = 5;
    void describe(Log::ObjectDescriber& d) const { d.field("FSize", FSize); }

    void logThis() const { KX_LOG_THIS(Log::llWarning) << "member"; }
    void logLambda() const
    {
        // The lambda's parameter list shows up in the compiler's function name and has to be
        // reduced to a plain "<lambda>".
        auto inner = [](int) { KX_LOG(Log::llDebug) << "lambda"; };
        inner(1);
    }
    template <class T>
    void logTemplate(T value) const
    {
        KX_LOG(Log::llDebug) << value;
    }
    void operator()(int) const { KX_LOG(Log::llDebug) << "call"; }
    // There is no object here, so the context reads "this=[Global:]".
    static void logStatic() { KX_LOG_GLOBAL(Log::llError) << "static"; }
};

// The "<" belongs to the name and must not be taken for the start of template arguments.
bool operator<(const Widget&, const Widget&)
{
    KX_LOG(Log::llDebug) << "less";
    return false;
}

void freeFunction()
{
    KX_LOG_GLOBAL(Log::llInfo) << "free";
}

}  // namespace KxLogTest

namespace
{

// The message a line gets from the given writes (the line itself goes to a capture sink).
template <class Write>
std::string messageOf(Write write)
{
    // Declared outside the inner scope, because the sink must be in place when the line is
    // destroyed and delivered.
    ScopedCapture capture;
    {
        Log::ObjectLogLine line(nullptr, nullptr, 0, Log::llDebug);
        write(line);
    }
    return capture.lastMessage();
}

}  // namespace

TEST(LogLine, FormatsTheLineLayout)
{
    ScopedTimeZone utc("UTC");
    const KxLogTest::FixedRecord record("Ns::Class::method", "X", 88, Log::llDebug, "this=[Class: Size=5]", "text");
    EXPECT_EQ(record.format(true), "08:15:02.037 (debug) (T:5120) X:88 [Ns::Class::method] this=[Class: Size=5]: text");
    // Without context the space before the colon stays, which gives "] : text".
    EXPECT_EQ(record.format(false), "08:15:02.037 (debug) (T:5120) X:88 [Ns::Class::method] : text");

    // Without a file name the line number 17 is left out too, and without a function there are no
    // brackets.
    const KxLogTest::FixedRecord bare(nullptr, nullptr, 17, Log::llError, "", "m");
    EXPECT_EQ(bare.format(true), "08:15:02.037 (error) (T:5120) : m");

    // Berlin was one hour ahead of UTC on that day, so the same record now reads 09:15.
    ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(bare.format(true), "09:15:02.037 (error) (T:5120) : m");
}

TEST(LogLine, CutsTheFileNameAfterTheLastSeparator)
{
    ScopedTimeZone utc("UTC");
    const struct { const char* file; int line; const char* expected; } cases[] = {
        {"folder\\sub\\Name.ext", 120, "Name.ext:120 "},
        {"folder/sub/Name.ext", 120, "Name.ext:120 "},
        {"Name.ext", 7, "Name.ext:7 "},
        {"folder/", 120, ":120 "},
        {"folder/Name.ext", 0, "Name.ext "},
    };
    for (const auto& c : cases)
    {
        const KxLogTest::FixedRecord record(nullptr, c.file, c.line, Log::llInfo, "", "m");
        EXPECT_EQ(record.format(false), std::string("08:15:02.037 (info) (T:5120) ") + c.expected + ": m") << c.file;
    }
}

TEST(LogLine, NamesLevels)
{
    // Valid levels run from 0 to 4, so -1 and 5 lie just outside either end.
    const struct { int32_t level; const char* name; } cases[] = {
        {Log::llTrace, "trace"}, {Log::llDebug, "debug"},   {Log::llInfo, "info"},
        {Log::llWarning, "warning"}, {Log::llError, "error"}, {-1, "Invalid"}, {5, "Invalid"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Log::levelName(c.level), c.name) << c.level;
}

TEST(LogLine, JoinsMessageParts)
{
    using Line = Log::ObjectLogLine;
    // A key-value pair is set off from whatever follows by one space; plain parts are joined
    // directly, as in "n5m".
    EXPECT_EQ(messageOf([](Line& l) { l << Log::kv("A", 1) << Log::kv("B", 2); }), "A=1 B=2");
    // The text brings its own space, so no second one is added.
    EXPECT_EQ(messageOf([](Line& l) { l << Log::kv("A", 1) << " text"; }), "A=1 text");
    // An empty text neither uses up the pending space nor adds another.
    EXPECT_EQ(messageOf([](Line& l) { l << Log::kv("A", 1) << "" << 5; }), "A=1 5");
    EXPECT_EQ(messageOf([](Line& l) { l << "n" << 5 << "m"; }), "n5m");
    EXPECT_EQ(messageOf([](Line& l) { l << Log::kv("Name", std::string("two words")) << "x"; }), "Name=two words x");
    // Brackets and backslashes are escaped because brackets also mark the function and context
    // parts of a line. The apostrophe is left as it is.
    EXPECT_EQ(messageOf([](Line& l) { l << "a [b] c\\d it's"; }), "a \\[b\\] c\\\\d it's");
    EXPECT_EQ(messageOf([](Line& l) { l << static_cast<const char*>(nullptr); }), "<null>");
    EXPECT_EQ(messageOf([](Line& l) { l << static_cast<const wchar_t*>(nullptr); }), "<null>");
    // Wide text is converted to UTF-8. The expected literal is split before "e", which would
    // otherwise be read as one more digit of the hex escape.
    EXPECT_EQ(messageOf([](Line& l) { l << L"Gr\u00fc\u00dfe [x]" << std::wstring(L"!"); }), "Gr\xc3\xbc\xc3\x9f" "e \\[x\\]!");
    EXPECT_EQ(messageOf([](Line& l) { l << true << ' ' << false; }), "true false");
    // An unsigned char counts as a number here, not as the letter A.
    EXPECT_EQ(messageOf([](Line& l) { l << static_cast<unsigned char>(65); }), "65");
    // std::hex stays in force for later numbers and adds the 0x prefix, except for zero.
    EXPECT_EQ(messageOf([](Line& l) { l << std::hex << 255 << " " << 0 << " " << uint64_t{16}; }), "0xff 0 0x10");
    EXPECT_EQ(messageOf([](Line& l) { l << std::setw(4) << std::setfill('0') << 7; }), "0007");
    EXPECT_EQ(messageOf([](Line& l) { l << -3 << ' ' << 2.5; }), "-3 2.5");
    EXPECT_EQ(messageOf([](Line& l) { l << ErrorCodes::resNotFound; }), "9");

    const std::string pattern = "PK";
    // Hex set in the middle of a line also reaches the values of later pairs: 0 stays "0" and
    // 0x4000 gets its prefix. The manipulator itself writes nothing and does not disturb the
    // spacing.
    EXPECT_EQ(messageOf([&](Line& l) {
                  l << "Scan for unregistered pattern: " << Log::kv("Pattern", pattern) << std::hex
                    << Log::kv("Begin", uint64_t{0}) << Log::kv("End", uint64_t{0x4000});
              }),
              "Scan for unregistered pattern: Pattern=PK Begin=0 End=0x4000");
}

TEST(LogLine, MacrosNameTheFunctionFileAndLine)
{
    ScopedCapture capture;
    const KxLogTest::Widget widget;
    widget.logThis();
    const int thisLine = __LINE__ - 1;
    widget.logLambda();
    widget.logTemplate(std::string("t"));
    widget(1);
    (void)(widget < widget);
    KxLogTest::Widget::logStatic();
    KxLogTest::freeFunction();
    KX_LOG(Log::llTrace) << "here";
    // Must directly follow the log statement, since it derives that line's number from its own.
    const int hereLine = __LINE__ - 1;

    // In the order of the calls above. KX_LOG leaves the context empty, KX_LOG_THIS describes the
    // object and KX_LOG_GLOBAL writes the global marker.
    const struct { const char* function; const char* context; const char* message; int32_t level; } expected[] = {
        {"KxLogTest::Widget::logThis", "this=[Widget: Size=5]", "member", Log::llWarning},
        {"KxLogTest::Widget::logLambda::<lambda>", "", "lambda", Log::llDebug},
        {"KxLogTest::Widget::logTemplate", "", "t", Log::llDebug},
        {"KxLogTest::Widget::operator()", "", "call", Log::llDebug},
        {"KxLogTest::operator<", "", "less", Log::llDebug},
        {"KxLogTest::Widget::logStatic", "this=[Global:]", "static", Log::llError},
        {"KxLogTest::freeFunction", "this=[Global:]", "free", Log::llInfo},
        {"LogLine_MacrosNameTheFunctionFileAndLine_Test::TestBody", "", "here", Log::llTrace},
    };
    // Stops the test on a mismatch, because the loop indexes the captured lines by the table's
    // length.
    ASSERT_EQ(capture.lines().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        const Log::LoggableCopy& line = *capture.lines()[i];
        EXPECT_STREQ(line.function(), expected[i].function) << i;
        EXPECT_EQ(line.context(), expected[i].context) << i;
        EXPECT_EQ(line.message(), expected[i].message) << i;
        EXPECT_EQ(line.level(), expected[i].level) << i;
        EXPECT_EQ(line.threadId(), Platform::currentThreadId());
        // Only the end is compared, since the folder part depends on how the build names its
        // sources.
        EXPECT_TRUE(std::string(line.file()).ends_with("LogLineTest.cpp")) << line.file();
    }
    EXPECT_GT(thisLine, 0);
    EXPECT_EQ(capture.lines().back()->line(), hereLine);
    EXPECT_NE(capture.lines().front()->format(true).find("LogLineTest.cpp:"), std::string::npos);
}

TEST(LogLine, ReducesPrettyFunctionNames)
{
    // Return type, parameters, qualifiers, template arguments and the "[with ...]" part go; scopes
    // and operator symbols stay. "void Ns::Box<T>::put(T)::Local::run() [with T = int]" thus
    // becomes "Ns::Box::put::Local::run", with parameters cut from the middle as well. Spaces that
    // belong to a name survive, as in "operator std::string" and "operator new".
    const struct { const char* pretty; const char* reduced; } cases[] = {
        {"Ns::Klass::Klass()", "Ns::Klass::Klass"},
        {"Ns::Klass::~Klass()", "Ns::Klass::~Klass"},
        {"void Ns::Klass::method() const", "Ns::Klass::method"},
        {"Ns::Klass::method() const::<lambda(int)>", "Ns::Klass::method::<lambda>"},
        {"Ns::Klass::method() const::<lambda(int)>::<lambda()>", "Ns::Klass::method::<lambda>::<lambda>"},
        {"Ns::Klass::method() const::<lambda(auto:11)> [with auto:11 = int]", "Ns::Klass::method::<lambda>"},
        {"static std::map<int, std::__cxx11::basic_string<char> > Ns::Klass::stat(const std::vector<int>&)",
         "Ns::Klass::stat"},
        {"bool Ns::Klass::operator<(const Ns::Klass&) const", "Ns::Klass::operator<"},
        {"Ns::Klass& Ns::Klass::operator<<(int)", "Ns::Klass::operator<<"},
        {"bool Ns::operator>>(const A&, int)", "Ns::operator>>"},
        {"void Ns::Klass::operator()(int)", "Ns::Klass::operator()"},
        {"int Ns::Klass::operator[](int)", "Ns::Klass::operator[]"},
        {"Ns::Klass& Ns::Klass::operator->()", "Ns::Klass::operator->"},
        {"auto Ns::Klass::operator<=>(const Ns::Klass&) const", "Ns::Klass::operator<=>"},
        {"Ns::Klass::operator std::string() const", "Ns::Klass::operator std::string"},
        {"static void* Ns::Klass::operator new(size_t)", "Ns::Klass::operator new"},
        {"T Ns::Klass::tmpl(T) [with T = std::vector<int>]", "Ns::Klass::tmpl"},
        {"void Ns::Box<T>::put(T) [with T = std::map<int, int>]", "Ns::Box::put"},
        {"void Ns::Box<T>::put(T)::Local::run() [with T = int]", "Ns::Box::put::Local::run"},
        {"void Ns::Klass::refq() &&", "Ns::Klass::refq"},
        {"int (* Ns::fnret())(int)", "Ns::fnret"},
        {"void {anonymous}::anon()", "{anonymous}::anon"},
        {"const char* sfun(const char*)", "sfun"},
        {"int main()", "main"},
        {"main()::<lambda()>", "main::<lambda>"},
        {"S::<lambda()>", "S::<lambda>"},
        {"<lambda(int)>", "<lambda>"},
    };
    for (const auto& c : cases)
    {
        const auto reduced = Log::Detail::reduceFunctionName(c.pretty);
        EXPECT_EQ(std::string(reduced.FText.data(), reduced.FLength), c.reduced) << c.pretty;
    }
    // The macros compute it at compile time.
    static_assert(std::string_view(Log::Detail::functionName("void A::b(int) const").data()) == "A::b");
}

TEST(LogLine, ThresholdStopsBuildingTheLine)
{
    ScopedCapture capture;
    int evaluated = 0;
    auto sideEffect = [&] { return ++evaluated; };
    // Set after the capture is installed, because installing a sink overwrites the threshold with
    // that sink's minimum.
    Log::globalThreshold = Log::llWarning;
    KX_LOG(Log::llDebug) << sideEffect();
    KX_LOG(Log::llError) << sideEffect();
    Log::globalThreshold = 0;
    // The debug line's operand never ran. Only the error line called sideEffect, which also
    // explains its message "1".
    EXPECT_EQ(evaluated, 1);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lastMessage(), "1");

    // Inside an if without braces the macro keeps its else to itself.
    if (evaluated == 1)
        KX_LOG(Log::llInfo) << "then";
    else
        KX_LOG(Log::llInfo) << "else";
    EXPECT_EQ(capture.lastMessage(), "then");
}

TEST(LogLine, SinkMinimumIsAskedBeforeDispatch)
{
    ScopedCapture capture(Log::llWarning);
    // A threshold below the sink's minimum lets the line be built; the sink still decides.
    Log::globalThreshold = Log::llTrace;
    KX_LOG(Log::llInfo) << "dropped";
    KX_LOG(Log::llWarning) << "kept";
    // The sink was asked about both lines and took only the warning.
    EXPECT_EQ(capture.sink().FAsked.load(), 2);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lastMessage(), "kept");
}

TEST(LogLine, CopyFormatsLikeTheOriginal)
{
    ScopedCapture capture;
    std::string original;
    {
        Log::ObjectLogLine line("F::g", "a/b.cpp", 3, Log::llInfo);
        line.setContext(KxLogTest::Widget{}) << "msg " << Log::kv("K", 7);
        // Formatted while the line still exists; the sink's copy is compared with this text after
        // the scope has ended.
        original = line.format(true);
        const auto copy = Log::makeLoggableCopy(line);
        EXPECT_EQ(copy->format(true), original);
        EXPECT_EQ(copy->format(false), line.format(false));
    }
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0]->format(true), original);
    EXPECT_NE(original.find("[F::g] this=[Widget: Size=5]: msg K=7"), std::string::npos) << original;
}

TEST(LogLine, DebugStringSinkWritesWithoutContextToStandardError)
{
    ScopedTimeZone utc("UTC");
    Log::LogDispatcherDebugString sink;
    const KxLogTest::FixedRecord record("F", "x.cpp", 2, Log::llInfo, "this=[Global:]", "hello");
    ::testing::internal::CaptureStderr();
    sink.dispatch(record);
    // The record has a context, but this sink formats without it, hence "[F] : hello".
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "08:15:02.037 (info) (T:5120) x.cpp:2 [F] : hello\n");
}
