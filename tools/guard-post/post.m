#import <Foundation/Foundation.h>
#include <stdio.h>

// Posts one distributed notification by name, as the viewer application would to drive the guard:
// guard-post TevraStatusAlert1Display, or guard-post TevraStatusTerminateRequest.
int main(int argc, char *argv[])
{
    NSAutoreleasePool *pool;

    if (argc != 2 || argv[1][0] == '\0') {
        fputs("usage: guard-post NAME\n", stderr);
        return 2;
    }
    pool = [[NSAutoreleasePool alloc] init];
    [[NSDistributedNotificationCenter defaultCenter] postNotificationName:[NSString stringWithUTF8String:argv[1]]
        object:nil userInfo:nil deliverImmediately:NO];
    [pool release];
    return 0;
}
