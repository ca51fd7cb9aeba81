#import <Cocoa/Cocoa.h>
#include <stdio.h>

#ifdef GNUSTEP
// Sent one way: the guard answers a refused request only after its busy alert closes.
@protocol quitRequest
- (oneway void)terminate:(id)sender;
@end

// GNUstep's workspace and session end ask an application to quit by a remote terminate: to its registered name.
static int askToQuit(NSString *name)
{
    id app = [NSConnection rootProxyForConnectionWithRegisteredName:name host:@""
        usingNameServer:[NSMessagePortNameServer sharedInstance]];

    if (app == nil)
        return 1;
    [app setProtocolForProxy:@protocol(quitRequest)];
    [app terminate:nil];
    return 0;
}
#else
// The Mac asks an application to quit, at logout or shutdown too, with the quit Apple event that this sends.
static int askToQuit(NSString *bundleIdentifier)
{
    NSArray *apps = [NSRunningApplication runningApplicationsWithBundleIdentifier:bundleIdentifier];

    return [apps count] == 0 || ![[apps objectAtIndex:0] terminate];
}
#endif

// Asks the running guard to quit the way a logout or shutdown does; exits 1 when no guard is found.
int main(int argc, char *argv[])
{
    NSAutoreleasePool *pool;
    int status;

    if (argc > 2) {
        fputs("usage: guard-quit [NAME]\n", stderr);
        return 2;
    }
    pool = [[NSAutoreleasePool alloc] init];
#ifdef GNUSTEP
    status = askToQuit(argc == 2 ? [NSString stringWithUTF8String:argv[1]] : @"ShutdownGuard");
#else
    status = askToQuit(argc == 2 ? [NSString stringWithUTF8String:argv[1]] : @"org.tevra.ShutdownGuard");
#endif
    [pool release];
    return status;
}
