#import "anchor.h"
#import "recorder.h"

#include <gtest/gtest.h>
#include <objc/runtime.h>

#include <string>
#include <vector>

// The delegate with its flags readable; observing is recorded rather than done, as no centre runs here.
@interface probedAnchor : anchor
- (int)unterminateFlag;
- (int)noAlertFlag;
@end

@implementation probedAnchor
- (int)unterminateFlag
{
    return unterminate;
}
- (int)noAlertFlag
{
    return noAlert;
}
- (void)installNotificationCenter
{
    recordedCalls.push_back("installNotificationCenter");
}
@end

namespace {

// What reaches the delegate, named after the events of its state table.
enum class Event { launched, becomesActive, stopNotice, quitRequest, alertCloses, terminateNotice };

const std::vector<std::string> alerting = {"unhide:(nil)", "activateIgnoringOtherApps:YES", "NSBeginAlertSheet"};

class AnchorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pool = [[NSAutoreleasePool alloc] init];
        startRecording();
        delegate = [[probedAnchor alloc] init];
    }
    void TearDown() override
    {
        [delegate release];
        [pool release];
    }
    // Delivers one event; the answer of a quit request, or -1 for the other events.
    long deliver(Event event)
    {
        switch (event) {
        case Event::launched:
            [delegate applicationDidFinishLaunching:nil];
            break;
        case Event::becomesActive:
            [delegate applicationWillBecomeActive:nil];
            break;
        case Event::stopNotice:
            [delegate showStopAlert];
            break;
        case Event::quitRequest:
            return [delegate applicationShouldTerminate:NSApp];
        case Event::alertCloses:
            [delegate alertWillClosed:nil returnCode:NSAlertDefaultReturn contextInfo:NULL];
            break;
        case Event::terminateNotice:
            [delegate goTerminate];
            break;
        }
        return -1;
    }
    NSAutoreleasePool *pool;
    probedAnchor *delegate;
};

struct Transition {
    const char *name;
    std::vector<Event> before;  // brings the delegate into the state under test
    Event event;
    long answer;  // to a quit request; -1 for the other events
    int unterminate;
    int noAlert;
    std::vector<std::string> calls;  // what the event alone asks of the application and the alerts
};

const Transition transitions[] = {
    {"QuitWhileLaunchingIsGranted", {}, Event::quitRequest, NSTerminateNow, 0, 0, {}},
    {"LaunchedStartsGuardingHidden", {}, Event::launched, -1, 1, 1, {"installNotificationCenter", "hide:(nil)"}},
    {"ActivationWhileGuardingHidesAgain", {Event::launched}, Event::becomesActive, -1, 1, 1, {"hide:(nil)"}},
    {"StopNoticeWhileGuardingAlerts", {Event::launched}, Event::stopNotice, -1, 1, 0, alerting},
    {"QuitWhileGuardingIsRefusedWithAlert", {Event::launched}, Event::quitRequest, NSTerminateCancel, 1, 0, alerting},
    {"ActivationWhileAlertingStaysShown", {Event::launched, Event::stopNotice}, Event::becomesActive, -1, 1, 0, {}},
    {"StopNoticeWhileAlertingAlertsAgain", {Event::launched, Event::stopNotice}, Event::stopNotice, -1, 1, 0,
     alerting},
    {"QuitWhileAlertingIsRefusedWithAlert", {Event::launched, Event::stopNotice}, Event::quitRequest,
     NSTerminateCancel, 1, 0, alerting},
    {"AlertClosingGuardsHidden", {Event::launched, Event::quitRequest}, Event::alertCloses, -1, 1, 1,
     {"hide:(nil)"}},
    {"FirstOfTwoAlertsClosingGuardsHidden", {Event::launched, Event::stopNotice, Event::stopNotice},
     Event::alertCloses, -1, 1, 1, {"hide:(nil)"}},
    {"AlertDismissedAfterEndingChangesNothing", {Event::launched, Event::stopNotice, Event::alertCloses},
     Event::alertCloses, -1, 1, 1, {"hide:(nil)"}},
    {"TerminateWhileGuardingEnds", {Event::launched}, Event::terminateNotice, -1, 0, 1, {"terminate:(nil)"}},
    {"TerminateWhileAlertingEnds", {Event::launched, Event::stopNotice}, Event::terminateNotice, -1, 0, 0,
     {"terminate:(nil)"}},
    {"QuitAfterTerminateIsGranted", {Event::launched, Event::terminateNotice}, Event::quitRequest,
     NSTerminateNow, 0, 1, {}},
};

void PrintTo(const Transition &t, std::ostream *os)
{
    *os << t.name;
}

class AnchorTransition : public AnchorTest, public ::testing::WithParamInterface<Transition> {};

TEST_F(AnchorTest, NewInstanceIsLaunchingAndAsksNothing)
{
    EXPECT_EQ(0, [delegate unterminateFlag]);
    EXPECT_EQ(0, [delegate noAlertFlag]);
    EXPECT_TRUE(recordedCalls.empty());
}

TEST_P(AnchorTransition, SetsFlagsAndAsksTheApplication)
{
    const Transition &t = GetParam();
    for (Event e : t.before)
        deliver(e);
    recordedCalls.clear();
    EXPECT_EQ(t.answer, deliver(t.event));
    EXPECT_EQ(t.unterminate, [delegate unterminateFlag]);
    EXPECT_EQ(t.noAlert, [delegate noAlertFlag]);
    EXPECT_EQ(t.calls, recordedCalls);
}

// One registration with the distributed centre, taken in place of the centre's own.
struct registration {
    id observer;
    SEL selector;
    std::string name;
    id object;
    NSNotificationSuspensionBehavior behavior;
};

std::vector<registration> registrations;

void registerObserver(id, SEL, id observer, SEL selector, NSString *name, id object,
                      NSNotificationSuspensionBehavior behavior)
{
    registrations.push_back({observer, selector, [name UTF8String], object, behavior});
}

// The plain form leaves the centre's default: coalesced while suspended.
void registerObserverPlainly(id, SEL, id observer, SEL selector, NSString *name, id object)
{
    registrations.push_back({observer, selector, [name UTF8String], object, NSNotificationSuspensionBehaviorCoalesce});
}

// A function as a method implementation; void (*)(void) is the type through which any function may be cast.
template <typename Function> IMP implementation(Function f)
{
    return reinterpret_cast<IMP>(reinterpret_cast<void (*)(void)>(f));
}

// Puts a function in place of a method of the distributed centre for as long as it lives.
class replacedMethod {
public:
    replacedMethod(SEL selector, IMP replacement)
        : method(class_getInstanceMethod([NSDistributedNotificationCenter class], selector)),
          original(method_setImplementation(method, replacement))
    {
    }
    ~replacedMethod()
    {
        method_setImplementation(method, original);
    }

private:
    Method method;
    IMP original;
};

// A hidden guard is inactive, and the centre of an inactive application is suspended: both notifications must
// be delivered immediately regardless, or the terminate request would wait and shutdown stay blocked.
TEST_F(AnchorTest, InstallObservesBothNotificationsDeliveredImmediately)
{
    replacedMethod full(@selector(addObserver:selector:name:object:suspensionBehavior:), implementation(registerObserver));
    replacedMethod plain(@selector(addObserver:selector:name:object:), implementation(registerObserverPlainly));
    anchor *real = [[anchor alloc] init];
    registrations.clear();
    [real installNotificationCenter];
    ASSERT_EQ(2u, registrations.size());
    const char *names[] = {"TevraStatusTerminateRequest", "TevraStatusAlert1Display"};
    SEL selectors[] = {@selector(goTerminate), @selector(showStopAlert)};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(real, registrations[i].observer);
        EXPECT_TRUE(sel_isEqual(selectors[i], registrations[i].selector)) << names[i];
        EXPECT_EQ(names[i], registrations[i].name);
        EXPECT_EQ(nil, registrations[i].object);
        EXPECT_EQ(NSNotificationSuspensionBehaviorDeliverImmediately, registrations[i].behavior) << names[i];
    }
    [real release];
}

INSTANTIATE_TEST_SUITE_P(StateTable, AnchorTransition, ::testing::ValuesIn(transitions),
                         [](const ::testing::TestParamInfo<Transition> &info) { return info.param.name; });

struct Alert {
    const char *name;
    Event event;
    const char *title;
    const char *message;
};

const Alert alerts[] = {
    {"StopAlert", Event::stopNotice, "Report", "Book soon for the time, TV viewing  has stopped"},
    {"BusyAlert", Event::quitRequest, "Can not Quit and SystemShutDown", "Tevra is Busy Now!"},
};

void PrintTo(const Alert &a, std::ostream *os)
{
    *os << a.name;
}

class AnchorAlert : public AnchorTest, public ::testing::WithParamInterface<Alert> {};

TEST_P(AnchorAlert, BegunWithItsTextsOneButtonAndTheCloseCallbackTwice)
{
    const Alert &a = GetParam();
    deliver(Event::launched);
    deliver(a.event);
    ASSERT_EQ(1u, recordedAlerts.size());
    const alertCall &c = recordedAlerts[0];
    EXPECT_EQ(a.title, c.title);
    EXPECT_STREQ("OK", [c.defaultButton UTF8String]);
    EXPECT_EQ(nil, c.alternateButton);
    EXPECT_EQ(nil, c.otherButton);
    EXPECT_EQ(nil, c.window);
    EXPECT_EQ(delegate, c.delegate);
    EXPECT_TRUE(sel_isEqual(@selector(alertWillClosed:returnCode:contextInfo:), c.didEnd));
    EXPECT_TRUE(sel_isEqual(@selector(alertWillClosed:returnCode:contextInfo:), c.didDismiss));
    EXPECT_EQ(nullptr, c.context);
    EXPECT_EQ(a.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(BothAlerts, AnchorAlert, ::testing::ValuesIn(alerts),
                         [](const ::testing::TestParamInfo<Alert> &info) { return info.param.name; });

class BundleText : public ::testing::TestWithParam<Alert> {};

// The bundle's English table must give back each text exactly, blanks and punctuation included.
TEST_P(BundleText, EnglishTableKeepsTheTextsExact)
{
    NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
    NSBundle *bundle = [NSBundle bundleWithPath:@GUARD_BUNDLE];
    ASSERT_NE(nil, bundle);
    for (const char *english : {GetParam().title, GetParam().message}) {
        NSString *key = [NSString stringWithUTF8String:english];
        NSString *found = [bundle localizedStringForKey:key value:@"(missing)" table:nil];
        EXPECT_STREQ(english, [found UTF8String]);
    }
    [pool release];
}

INSTANTIATE_TEST_SUITE_P(BothAlerts, BundleText, ::testing::ValuesIn(alerts),
                         [](const ::testing::TestParamInfo<Alert> &info) { return info.param.name; });

}  // namespace
