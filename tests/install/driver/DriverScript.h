#pragma once

// What the driver does in the installed program, shared with the test that checks the outcome.
namespace driver {

// The message the driver adds to the schedule (at the editor's default interval, 1 minute).
inline constexpr char kScheduledMessage[] = "Installed and working";
// What the driver prints on its standard error when it cannot finish, followed by the step it was at.
inline constexpr char kGaveUp[] = "driver: gave up";
inline constexpr int kDriverLimitMs = 40000;

} // namespace driver
