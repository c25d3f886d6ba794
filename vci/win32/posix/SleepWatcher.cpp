/*
 * Turns system sleep and wake into power broadcasts to the device registry while at least one
 * window exists. windowCountChanged starts a thread when the count becomes positive, and at zero
 * stops that thread and joins it. With D-Bus, the thread listens for logind's PrepareForSleep
 * signal. It holds a delay lock so PBT_APMSUSPEND is broadcast before the system sleeps, and takes
 * the lock again after broadcasting PBT_APMRESUMESUSPEND. Without D-Bus the thread returns at
 * once.
 */
#include "SleepWatcher.h"

#include "../DeviceRegistry.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <unistd.h>

#if defined(ORVALIX_HAVE_DBUS)
#include <dbus/dbus.h>
#endif

namespace Win32 {

namespace {

#if defined(ORVALIX_HAVE_DBUS)
constexpr char kLogin[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
// Each read_write call blocks at most this long, so a stop request is seen within about one
// interval.
constexpr int kPollMs = 200;

// A delay lock on sleep: logind waits (a few seconds at most) until the
// descriptor is closed before the system sleeps. -1 when refused.
int takeDelayLock(DBusConnection *connection)
{
    DBusMessage *call = dbus_message_new_method_call(kLogin, kPath, kManager, "Inhibit");
    if (!call)
        return -1;
    const char *what = "sleep";
    const char *who = "orvalix";
    const char *why = "Close the USB CAN adapters";
    const char *mode = "delay";
    dbus_message_append_args(call, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
                             DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    // Waits up to 1000 ms for the reply. Any failure leaves fd at -1, so a refused call and a
    // failed call look alike to callers.
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(connection, call, 1000, &error);
    dbus_message_unref(call);
    int fd = -1;
    if (reply) {
        if (!dbus_message_get_args(reply, &error, DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID))
            fd = -1;
        dbus_message_unref(reply);
    }
    dbus_error_free(&error);
    return fd;
}

// Resets the descriptor to -1, so releasing twice closes it only once.
void releaseDelayLock(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void watch(const std::atomic<bool> &stopping)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection *connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &error);
    if (!connection) {
        dbus_error_free(&error);
        return;
    }
    // The process is not ended if the bus connection drops.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    dbus_bus_add_match(
        connection,
        "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.login1.Manager',"
        "member='PrepareForSleep',path='/org/freedesktop/login1'",
        &error);
    dbus_error_free(&error);
    int lock = takeDelayLock(connection);
    // Ends on a stop request or when the connection is lost.
    while (!stopping && dbus_connection_read_write(connection, kPollMs)) {
        while (DBusMessage *message = dbus_connection_pop_message(connection)) {
            dbus_bool_t sleeping = FALSE;
            if (dbus_message_is_signal(message, kManager, "PrepareForSleep") &&
                dbus_message_get_args(message, &error, DBUS_TYPE_BOOLEAN, &sleeping, DBUS_TYPE_INVALID)) {
                // On suspend the broadcast comes first and the lock is dropped afterwards, so
                // sleep waits until the devices have been told. On wake a new lock is taken for
                // the next sleep.
                if (sleeping) {
                    DeviceRegistry::broadcastPower(PBT_APMSUSPEND);
                    releaseDelayLock(lock);
                } else {
                    DeviceRegistry::broadcastPower(PBT_APMRESUMESUSPEND);
                    lock = takeDelayLock(connection);
                }
            }
            // Freed for every message, whether or not parsing set the error.
            dbus_error_free(&error);
            dbus_message_unref(message);
        }
    }
    releaseDelayLock(lock);
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
}
#else
void watch(const std::atomic<bool> &) {}
#endif

struct Watcher
{
    std::mutex lock;
    std::thread thread;
    std::atomic<bool> stopping{false};
};

Watcher &watcher()
{
    // Never destroyed, so it stays usable during static destruction.
    static Watcher *instance = new Watcher;
    return *instance;
}

} // namespace

void SleepWatcher::windowCountChanged(int windows)
{
    Watcher &w = watcher();
    std::lock_guard<std::mutex> guard(w.lock);
    // The mutex serialises starts and stops. A rise from 1 to 2 windows leaves the running thread
    // alone, and negative counts do nothing.
    if (windows > 0 && !w.thread.joinable()) {
        w.stopping = false;
        w.thread = std::thread([&w] { watch(w.stopping); });
    } else if (windows == 0 && w.thread.joinable()) {
        w.stopping = true;
        // join can take up to a poll interval, or longer while a delay-lock call is waiting for
        // its reply.
        w.thread.join();
    }
}

} // namespace Win32
