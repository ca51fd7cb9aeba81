#import "recorder.h"

std::vector<std::string> recordedCalls;
std::vector<alertCall> recordedAlerts;

static std::string text(NSString *s)
{
    return s == nil ? "(nil)" : [s UTF8String];
}

@implementation recordingApp
- (void)hide:(id)sender
{
    recordedCalls.push_back("hide:" + text([sender description]));
}
- (void)unhide:(id)sender
{
    recordedCalls.push_back("unhide:" + text([sender description]));
}
- (void)activateIgnoringOtherApps:(BOOL)flag
{
    recordedCalls.push_back(flag ? "activateIgnoringOtherApps:YES" : "activateIgnoringOtherApps:NO");
}
- (void)terminate:(id)sender
{
    recordedCalls.push_back("terminate:" + text([sender description]));
}
@end

void startRecording()
{
    static recordingApp *app = [[recordingApp alloc] init];

    NSApp = (NSApplication *)app;
    recordedCalls.clear();
    recordedAlerts.clear();
}

// Linked into the test program, this takes the place of AppKit's own alert.
void NSBeginAlertSheet(NSString *title, NSString *defaultButton, NSString *alternateButton, NSString *otherButton,
                       NSWindow *window, id delegate, SEL didEnd, SEL didDismiss, void *context,
                       NSString *message, ...)
{
    va_list arguments;
    NSString *formatted;

    va_start(arguments, message);
    formatted = [[NSString alloc] initWithFormat:message arguments:arguments];
    va_end(arguments);
    recordedAlerts.push_back({text(title), defaultButton, alternateButton, otherButton, window, delegate, didEnd,
                              didDismiss, context, text(formatted)});
    [formatted release];
    recordedCalls.push_back("NSBeginAlertSheet");
}
