/*
 * Asks GIO's network monitor whether (host, port) is reachable, while a helper thread cancels the
 * query once it outlasts `limit`.
 */
#include "service/Reachability.h"

#include <gio/gio.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vantrel {

bool networkCanReach(const std::string& host, int port, std::chrono::milliseconds limit) {
    if (host.empty()) return false;
    GNetworkMonitor* monitor = g_network_monitor_get_default();  // owned by GIO
    if (!monitor) return false;
    GSocketConnectable* address = g_network_address_new(host.c_str(), static_cast<guint16>(port));
    GCancellable* cancellable = g_cancellable_new();

    // A second thread cuts the query at the limit; the resolver gives up its wait when cancelled.
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    // The predicate covers a query that finishes before the wait begins; only a timeout with the
    // query unfinished cancels it.
    std::thread cutter([&] {
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, limit, [&] { return finished; })) g_cancellable_cancel(cancellable);
    });

    GError* error = nullptr;
    gboolean reachable = g_network_monitor_can_reach(monitor, address, cancellable, &error);
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    wake.notify_all();
    // Joined before returning because the thread holds references to these locals and to the
    // cancellable.
    cutter.join();

    if (error) g_error_free(error);
    g_object_unref(cancellable);
    g_object_unref(address);
    return reachable == TRUE;
}

}  // namespace vantrel
