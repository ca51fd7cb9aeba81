// The driver class against a recording IOService: every operation reaches IOService's own implementation
// with the arguments it was given and hands back its answer; only init and finalize log, and first.
#include "TevraDriver.h"
#include "recording_base.h"

#include <gtest/gtest.h>

#include <tuple>

// A class derived from the driver, to see which class counts an instance.
class TestTuner : public jp_tevra_TevraDriver {
    // Gives the class a gMetaClass and constructors of its own, which the macro below defines;
    // without them it would share the driver's metaclass.
    OSDeclareDefaultStructors(TestTuner)
};

// The superclass named here must be the real base, since casts by metaclass follow it. The
// definition also registers the name, by which allocClassWithName finds the class.
OSDefineMetaClassAndStructors(TestTuner, jp_tevra_TevraDriver)

namespace {

constexpr IOOptionBits someOptions = 0x80000005;
constexpr UInt32 someMessageType = 0xe0000010;
// The value lies past the positive range of the signed IOReturn, so the cast spells the conversion
// out.
constexpr IOReturn someError = (IOReturn)0xe00002bc;

// The objects the calls pass; each call's journal entry must name exactly these.
struct Objects {
    IOService *driver = nullptr;  // the driver, called through its IOService interface
    IOService *provider = nullptr;
    IOService *client = nullptr;
    OSDictionary *dictionary = nullptr;
    // Handed to probe by address; the expected journal entry holds that address, not the number.
    SInt32 score = 1000;
    int argument = 0;
};

// One operation, as two functions that take the Objects when the test runs: the table is built
// before SetUp has made any object, so a row cannot hold pointers to them. The lambdas capture
// nothing and so convert to plain function pointers.
struct Case {
    const char *name;
    const char *logged;  // the line written before IOService's implementation runs, or null
    // Makes the call and checks that the driver hands back what the base answered.
    void (*call)(Objects &);
    // The call that must reach IOService's implementation.
    Event (*reached)(const Objects &);
};

// Each row reads baseAnswers when its call runs, not when the table is built, so one row serves
// both a base that says yes and one that says no. The calls without a result (stop, handleClose,
// detach) are checked by the journal alone. init and finalize each have a second row that passes
// null or 0, to show that the driver hands these on as they are.
const Case cases[] = {
    {"initWithDictionary", "TevraDriver::init()\n",
     [](Objects &o) { EXPECT_EQ(o.driver->init(o.dictionary), baseAnswers.yes); },
     [](const Objects &o) { return Event{"init", o.driver, o.dictionary}; }},
    {"initWithoutDictionary", "TevraDriver::init()\n",
     [](Objects &o) { EXPECT_EQ(o.driver->init(nullptr), baseAnswers.yes); },
     [](const Objects &o) { return Event{"init", o.driver}; }},
    {"probe", nullptr,
     [](Objects &o) { EXPECT_EQ(o.driver->probe(o.provider, &o.score), baseAnswers.probeAnswer); },
     [](const Objects &o) { return Event{"probe", o.driver, o.provider, 0, &o.score}; }},
    {"start", nullptr,
     [](Objects &o) { EXPECT_EQ(o.driver->start(o.provider), baseAnswers.yes); },
     [](const Objects &o) { return Event{"start", o.driver, o.provider}; }},
    {"stop", nullptr,
     [](Objects &o) { o.driver->stop(o.provider); },
     [](const Objects &o) { return Event{"stop", o.driver, o.provider}; }},
    {"handleOpen", nullptr,
     [](Objects &o) { EXPECT_EQ(o.driver->handleOpen(o.client, someOptions, &o.argument), baseAnswers.yes); },
     [](const Objects &o) { return Event{"handleOpen", o.driver, o.client, someOptions, &o.argument}; }},
    {"handleClose", nullptr,
     [](Objects &o) { o.driver->handleClose(o.client, someOptions); },
     [](const Objects &o) { return Event{"handleClose", o.driver, o.client, someOptions}; }},
    {"terminate", nullptr,
     [](Objects &o) { EXPECT_EQ(o.driver->terminate(someOptions), baseAnswers.yes); },
     [](const Objects &o) { return Event{"terminate", o.driver, nullptr, someOptions}; }},
    {"finalizeWithOptions", "TevraDriver::finalize\n",
     [](Objects &o) { EXPECT_EQ(o.driver->finalize(someOptions), baseAnswers.yes); },
     [](const Objects &o) { return Event{"finalize", o.driver, nullptr, someOptions}; }},
    {"finalizeWithoutOptions", "TevraDriver::finalize\n",
     [](Objects &o) { EXPECT_EQ(o.driver->finalize(0), baseAnswers.yes); },
     [](const Objects &o) { return Event{"finalize", o.driver}; }},
    {"attach", nullptr,
     [](Objects &o) { EXPECT_EQ(o.driver->attach(o.provider), baseAnswers.yes); },
     [](const Objects &o) { return Event{"attach", o.driver, o.provider}; }},
    {"detach", nullptr,
     [](Objects &o) { o.driver->detach(o.provider); },
     [](const Objects &o) { return Event{"detach", o.driver, o.provider}; }},
    {"message", nullptr,
     [](Objects &o) {
         // message answers an IOReturn, not a bool, so it has an answer of its own in baseAnswers.
         EXPECT_EQ(o.driver->message(someMessageType, o.provider, &o.argument), baseAnswers.messageAnswer);
     },
     [](const Objects &o) { return Event{"message", o.driver, o.provider, someMessageType, &o.argument}; }},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// The parameter pairs a row of the table with whether IOService's implementation is to answer yes.
class DriverForwards : public testing::TestWithParam<std::tuple<Case, bool>> {
protected:
    void SetUp() override
    {
        // Only allocated here: init is one of the operations under test, so the rows call it
        // themselves.
        o.driver = OSDynamicCast(IOService, jp_tevra_TevraDriver::gMetaClass.alloc());
        o.provider = new IOService;
        o.client = new IOService;
        o.dictionary = OSDictionary::withCapacity(1);
        // A failure here skips the test's body but not TearDown, which therefore has to allow for
        // null members.
        ASSERT_TRUE(o.driver && o.provider && o.client && o.dictionary);
        // Comes last, so that nothing written while the objects were made counts against the test.
        journal.clear();
    }
    void TearDown() override
    {
        // The casts give the list one element type. Releasing the driver matters beyond this test:
        // AllocationByNameMakesACountedInstanceSilently starts by requiring an instance count of
        // 0.
        for (OSObject *object : {(OSObject *)o.driver, (OSObject *)o.provider, (OSObject *)o.client,
                                 (OSObject *)o.dictionary}) {
            if (object)
                object->release();
        }
    }
    Objects o;
};

TEST_P(DriverForwards, ToIOServiceWithSameArgumentsAndAnswer)
{
    const Case &c = std::get<0>(GetParam());
    bool baseSaysYes = std::get<1>(GetParam());
    // A driver with a fixed answer would pass one of the two runs and fail the other. The client
    // is probe's answer because it is neither the driver nor the provider, so a driver that
    // answered with either of those would be found out.
    baseAnswers = baseSaysYes ? BaseAnswers{true, o.client, kIOReturnSuccess} : BaseAnswers{false, nullptr, someError};

    c.call(o);

    // The whole journal is compared, so a call made twice, an extra log line or a log line after
    // the call fails as surely as a missing call.
    std::vector<Event> expected;
    if (c.logged)
        expected.push_back({"IOLog", nullptr, nullptr, 0, nullptr, c.logged});
    expected.push_back(c.reached(o));
    EXPECT_EQ(journal, expected);
}

// Combines each of the 13 rows with false and true, 26 tests in all.
INSTANTIATE_TEST_SUITE_P(EveryOperation, DriverForwards, testing::Combine(testing::ValuesIn(cases), testing::Bool()),
                         [](const testing::TestParamInfo<DriverForwards::ParamType> &info) {
                             // The suffix keeps the names of a row's two runs apart, as GoogleTest
                             // requires: probe_baseSaysNo and probe_baseSaysYes.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_baseSaysYes" : "_baseSaysNo");
                         });

TEST(DriverClass, RegistersItsNameSuperclassAndSize)
{
    const OSMetaClass *meta = OSMetaClass::getMetaClassWithName("jp_tevra_TevraDriver");
    EXPECT_EQ(meta, &jp_tevra_TevraDriver::gMetaClass);
    EXPECT_EQ(jp_tevra_TevraDriver::metaClass, meta);
    EXPECT_STREQ(meta->getClassName(), "jp_tevra_TevraDriver");
    EXPECT_EQ(meta->getSuperClass(), &IOService::gMetaClass);
    // Equal sizes show that the driver adds no fields to IOService, both as registered and as
    // compiled.
    EXPECT_EQ(meta->getClassSize(), sizeof(IOService));
    EXPECT_EQ(sizeof(jp_tevra_TevraDriver), sizeof(IOService));
}

TEST(DriverClass, AllocationByNameMakesACountedInstanceSilently)
{
    journal.clear();
    const OSMetaClass *meta = &jp_tevra_TevraDriver::gMetaClass;
    // The counts checked below are absolute, so an instance left over from another test would
    // spoil them; stop here rather than report it as a fault of allocation.
    ASSERT_EQ(meta->getInstanceCount(), 0u);

    OSObject *object = OSMetaClass::allocClassWithName("jp_tevra_TevraDriver");
    // Has to be an ASSERT, since the lines after it dereference object.
    ASSERT_NE(OSDynamicCast(jp_tevra_TevraDriver, object), nullptr);
    EXPECT_EQ(object->getMetaClass(), meta);
    EXPECT_EQ(meta->getInstanceCount(), 1u);
    // With a single reference, the one release below frees the object and brings the instance
    // count back to 0.
    EXPECT_EQ(object->getRetainCount(), 1);

    object->release();
    EXPECT_EQ(meta->getInstanceCount(), 0u);
    // Neither making nor freeing an instance logs or calls on IOService.
    EXPECT_TRUE(journal.empty());
}

// The object passes a cast to the driver's class, yet its metaclass is the subclass's, and the
// driver's own count stays at 0 while it lives.
TEST(DriverClass, SubclassInstancesCountOnlyForTheSubclass)
{
    OSObject *object = OSMetaClass::allocClassWithName("TestTuner");
    ASSERT_NE(OSDynamicCast(jp_tevra_TevraDriver, object), nullptr);
    EXPECT_EQ(object->getMetaClass(), &TestTuner::gMetaClass);
    EXPECT_EQ(TestTuner::gMetaClass.getInstanceCount(), 1u);
    EXPECT_EQ(jp_tevra_TevraDriver::gMetaClass.getInstanceCount(), 0u);
    object->release();
    EXPECT_EQ(TestTuner::gMetaClass.getInstanceCount(), 0u);
}

}
