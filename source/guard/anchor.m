#import "anchor.h"

static NSString *const terminateRequest = @"TevraStatusTerminateRequest";
static NSString *const alert1Display = @"TevraStatusAlert1Display";

// The English text is the key; with an empty value the key itself shows where no translation exists.
static NSString *localized(NSString *english)
{
    return [[NSBundle mainBundle] localizedStringForKey:english value:@"" table:nil];
}

// Brings the application to the front with one alert, whose one button "OK" closes it through the delegate.
static void beginAlert(id delegate, NSString *titleKey, NSString *messageKey)
{
    NSString *message, *title;

    [NSApp unhide:nil];
    [NSApp activateIgnoringOtherApps:YES];
    message = localized(messageKey);
    title = localized(titleKey);
    NSBeginAlertSheet(title, @"OK", nil, nil, nil, delegate, @selector(alertWillClosed:returnCode:contextInfo:),
                      @selector(alertWillClosed:returnCode:contextInfo:), NULL, @"%@", message);
}

@implementation anchor

- (id)init
{
    return [super init];
}

- (void)dealloc
{
    [super dealloc];
}

- (void)applicationDidFinishLaunching:(NSNotification *)notification
{
    unterminate = 1;
    noAlert = 1;
    [self installNotificationCenter];
    [NSApp hide:nil];
}

- (void)applicationWillBecomeActive:(NSNotification *)notification
{
    if (noAlert)
        [NSApp hide:nil];
}

- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication *)sender
{
    if (unterminate == 0)
        return NSTerminateNow;
    noAlert = 0;
    beginAlert(self, @"Can not Quit and SystemShutDown", @"Tevra is Busy Now!");
    return NSTerminateCancel;
}

// Delivered immediately: the guard is hidden, hence inactive, whenever it guards, and a notification held
// for an inactive application would leave the terminate request undelivered and shutdown blocked.
- (void)installNotificationCenter
{
    NSDistributedNotificationCenter *center = [NSDistributedNotificationCenter defaultCenter];

    [center addObserver:self selector:@selector(goTerminate) name:terminateRequest object:nil
        suspensionBehavior:NSNotificationSuspensionBehaviorDeliverImmediately];
    [center addObserver:self selector:@selector(showStopAlert) name:alert1Display object:nil
        suspensionBehavior:NSNotificationSuspensionBehaviorDeliverImmediately];
}

- (void)goTerminate
{
    unterminate = 0;
    [NSApp terminate:nil];
}

- (void)showStopAlert
{
    noAlert = 0;  // first, so that the activation in beginAlert does not hide the application again
    beginAlert(self, @"Report", @"Book soon for the time, TV viewing  has stopped");
}

- (void)alertWillClosed:(id)alert returnCode:(int)returnCode contextInfo:(void *)contextInfo
{
    noAlert = 1;
    [NSApp hide:nil];
}

@end
