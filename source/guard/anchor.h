#import <Cocoa/Cocoa.h>

// The application delegate: keeps the application hidden and refuses every request to quit it, so that a
// logout, restart or shutdown waits while the tuner is busy, until another application posts the terminate
// notification.
@interface anchor : NSObject
{
    char unterminate;  // while non-zero, every request to quit is refused
    char noAlert;      // non-zero while no alert is up; the application then keeps itself hidden
}

- (id)init;
- (void)dealloc;
// Starts guarding: sets both flags, observes the two notifications and hides the application.
- (void)applicationDidFinishLaunching:(NSNotification *)notification;
// Hides the application again when it is activated while no alert is up.
- (void)applicationWillBecomeActive:(NSNotification *)notification;
// Grants a quit before launching ends and after the terminate notification; otherwise refuses it with the busy alert.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication *)sender;
// Observes the terminate and stop-alert notifications on the distributed centre.
- (void)installNotificationCenter;
// Stops guarding and ends the application.
- (void)goTerminate;
// Brings the application to the front with the notice that viewing stopped for a booked time.
- (void)showStopAlert;
// Runs when an alert ends and again when it is dismissed: hides the application once more.
- (void)alertWillClosed:(id)alert returnCode:(int)returnCode contextInfo:(void *)contextInfo;
@end
