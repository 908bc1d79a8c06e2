// The shared-string table filled on one thread and read on another: a reader gets every string
// as it was added, waiting for those not yet there; past the end it gets nothing, or, when the
// filling failed first, an error; strings stay where they are however many follow.
#include "sheets/ooxml/shared_string_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrium::sheets {
namespace {

// Strings of every size that matters to the table: empty, short, and longer than one of its
// blocks of text (1 MiB).
std::string stringNumber(size_t i) {
    if (i % 97 == 5) return "";
    if (i == 3000) return std::string(3 << 20, 'x') + "end";
    return "text " + std::to_string(i);
}

TEST(SharedStringTable, AReaderWaitsForStringsStillBeingAdded) {
    constexpr size_t kStrings = 200000;  // several segments of the string index
    SharedStringTable table;
    // The writer publishes rarely and pauses, so the reader catches up with it and must wait.
    std::thread writer([&] {
        for (size_t i = 0; i < kStrings; ++i) {
            table.append(stringNumber(i));
            if (i % 5000 == 4999) {
                table.publish();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        table.finish();
    });
    const std::string_view first = table.get(0);
    for (size_t i = 0; i < kStrings; ++i) ASSERT_EQ(table.get(i), stringNumber(i)) << i;
    writer.join();
    // Past the end: nothing, whether just past or far past.
    EXPECT_EQ(table.get(kStrings), "");
    EXPECT_EQ(table.get(SIZE_MAX), "");
    EXPECT_EQ(table.wait(), nullptr);
    EXPECT_EQ(table.size(), kStrings);
    // The first string was handed out before all the others were added, and has not moved.
    EXPECT_EQ(first.data(), table.get(0).data());
    EXPECT_EQ(first, "text 0");
}

TEST(SharedStringTable, AFailedFillingGivesWhatItReadThenItsError) {
    SharedStringTable table;
    std::thread writer([&] {
        for (size_t i = 0; i < 1000; ++i) table.append(stringNumber(i));
        table.publish();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        table.append("last one");
        table.finish(std::make_exception_ptr(std::runtime_error("malformed XML")));
    });
    EXPECT_EQ(table.get(999), stringNumber(999));
    // Asked for before the filling fails: the reader waits, then learns of the failure.
    EXPECT_THROW(table.get(5000), SharedStringTable::Unavailable);
    writer.join();
    // Strings added before the failure are still given.
    EXPECT_EQ(table.get(1000), "last one");
    const std::exception_ptr error = table.wait();
    ASSERT_NE(error, nullptr);
    try {
        std::rethrow_exception(error);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "malformed XML");
    }
}

}  // namespace
}  // namespace kestrium::sheets
