// The built module in the stand-in kernel: loading registers the class, unloading takes it away, and the
// stand-in's IOService behaves as a plain provider and client.
#include <IOKit/IOService.h>

#include <libkern/c++/OSString.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

// Has to equal the name the module registers, since lookup and allocation below go by this string
// alone.
const char *const className = "jp_tevra_TevraDriver";

TEST(Module, LoadingRegistersTheClassAndUnloadingRemovesIt)
{
    // The class has to be absent first; otherwise finding it after dlopen would not show that
    // loading put it there.
    ASSERT_EQ(OSMetaClass::getMetaClassWithName(className), nullptr);
    void *module = dlopen(TEVRA_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();

    const OSMetaClass *meta = OSMetaClass::getMetaClassWithName(className);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->getSuperClass(), &IOService::gMetaClass);
    // Equal sizes mean the driver adds no data member that enlarges the object; adding one changes
    // this expectation.
    EXPECT_EQ(meta->getClassSize(), sizeof(IOService));

    OSObject *object = OSMetaClass::allocClassWithName(className);
    IOService *driver = OSDynamicCast(IOService, object);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->getMetaClass(), meta);
    EXPECT_EQ(meta->getInstanceCount(), 1u);
    // Drops the only reference, which frees the object and takes the count from 1 to 0. It has to
    // come before dlclose, because the object's code lives in the module.
    driver->release();
    EXPECT_EQ(meta->getInstanceCount(), 0u);

    EXPECT_EQ(dlclose(module), 0);
    EXPECT_EQ(OSMetaClass::getMetaClassWithName(className), nullptr);
}

TEST(Module, UnknownClassNamesAllocateNothing)
{
    for (const char *name : {"", "jp_tevra_TevraDrive", "IOUSBDevice"})
        EXPECT_EQ(OSMetaClass::allocClassWithName(name), nullptr) << name;
    EXPECT_EQ(OSMetaClass::allocClassWithName(nullptr), nullptr);
}

// Two plain services, one as the provider of the other, freed at the end.
class PlainService : public testing::Test {
protected:
    void SetUp() override
    {
        client = new IOService;
        provider = new IOService;
        // A failure here skips the test body, but GoogleTest still runs TearDown.
        ASSERT_TRUE(client && provider && client->init() && provider->init());
    }
    void TearDown() override
    {
        client->release();
        provider->release();
    }
    IOService *client = nullptr;
    IOService *provider = nullptr;
};

TEST_F(PlainService, AttachesToOneProviderAndHoldsItUntilDetached)
{
    EXPECT_FALSE(client->attach(nullptr));
    EXPECT_FALSE(client->attach(client));
    ASSERT_TRUE(client->attach(provider));
    EXPECT_EQ(client->getProvider(), provider);
    // One reference is the fixture's and one the attachment's; detaching gives the second back, so
    // the count ends at 1.
    EXPECT_EQ(provider->getRetainCount(), 2);
    EXPECT_FALSE(client->attach(provider));

    // Detaching an object that is not the provider has to leave the link as it was.
    client->detach(client);
    EXPECT_EQ(client->getProvider(), provider);
    client->detach(provider);
    EXPECT_EQ(client->getProvider(), nullptr);
    EXPECT_EQ(provider->getRetainCount(), 1);
}

TEST_F(PlainService, OpensForOneClientAtATime)
{
    EXPECT_FALSE(provider->handleOpen(nullptr, 0, nullptr));
    ASSERT_TRUE(provider->handleOpen(client, 0, nullptr));
    EXPECT_TRUE(provider->isOpen(client));
    // While client holds the service open, another client and client itself are both refused:
    // opens do not nest, so one close by the holder ends them.
    EXPECT_FALSE(provider->handleOpen(provider, 0, nullptr));
    EXPECT_FALSE(provider->handleOpen(client, 0, nullptr));

    provider->handleClose(provider, 0);
    EXPECT_TRUE(provider->isOpen());
    provider->handleClose(client, 0);
    EXPECT_FALSE(provider->isOpen());
}

TEST_F(PlainService, AnswersAsAPlainObject)
{
    SInt32 score = 7;
    EXPECT_EQ(client->probe(provider, &score), client);
    EXPECT_EQ(score, 7);
    EXPECT_TRUE(client->start(provider));
    EXPECT_TRUE(client->finalize(0));
    EXPECT_EQ(client->message(0xe0000010, provider, nullptr), kIOReturnUnsupported);
    EXPECT_TRUE(client->terminate(0));
    EXPECT_TRUE(client->isInactive());
    EXPECT_FALSE(client->terminate(0));
}

TEST_F(PlainService, KeepsItsPropertiesByKey)
{
    OSString *first = OSString::withCString("first");
    OSString *second = OSString::withCString("second");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(provider->setProperty("key", first));
    EXPECT_TRUE(provider->setProperty("key", second));
    // A refused null has to leave the value stored before it in place.
    EXPECT_FALSE(provider->setProperty("key", nullptr));
    EXPECT_EQ(provider->getProperty("key"), second);
    EXPECT_EQ(provider->getProperty("other"), nullptr);
    EXPECT_EQ(provider->getPropertyTable()->getCount(), 1u);
    // Replacing the value gave up the table's reference to first, leaving the test's own; second
    // has the test's and the table's.
    EXPECT_EQ(first->getRetainCount(), 1);
    EXPECT_EQ(second->getRetainCount(), 2);
    first->release();
    second->release();
}

}
