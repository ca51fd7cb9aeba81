#ifndef GUARD_RECORDER_H
#define GUARD_RECORDER_H

#import <Cocoa/Cocoa.h>

#include <string>
#include <vector>

// Every argument of one NSBeginAlertSheet call, the message formatted.
struct alertCall {
    std::string title;
    NSString *defaultButton;
    NSString *alternateButton;
    NSString *otherButton;
    NSWindow *window;
    id delegate;
    SEL didEnd;
    SEL didDismiss;
    void *context;
    std::string message;
};

// What the delegate asked of the application object and of the alert machinery, in order.
extern std::vector<std::string> recordedCalls;
extern std::vector<alertCall> recordedAlerts;

// Stands in for the application object: records hide:, unhide:, activateIgnoringOtherApps: and terminate:.
@interface recordingApp : NSObject
@end

// Makes a recording application object the shared one (NSApp) and clears the records.
void startRecording();

#endif
