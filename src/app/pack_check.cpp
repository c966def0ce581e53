#include "app/pack_check.hpp"

#include <algorithm>

#include "app/jobs.hpp"

namespace wyvern::app {

void start_pack_check(Launcher& view, const ContextPtr& context) {
    if (!context->services->pack_manifest_url_resolves()) return;
    if (view.pack_check_running) return;
    view.pack_check_running = true;
    context->request_redraw();
    spawn_job(
        context, [services = context->services, data_dir = view.data_dir] { return services->refresh_pack_manifest(data_dir); },
        [](Launcher& v, Result<std::optional<Pack>> result, const ContextPtr& ctx) {
            apply_pack_manifest_result(v, std::move(result), ctx);
        });
}

void apply_pack_manifest_result(Launcher& view, Result<std::optional<Pack>> result, const ContextPtr& context) {
    view.pack_check_running = false;
    if (!result) {
        // Only shown when nothing else can be shown; a play or sync in flight keeps its line.
        if (!view.pack && !std::holds_alternative<launch::Busy>(view.status))
            view.status = launch::Error{result.error().one_line()};
    } else if (result->has_value()) {
        const bool same_server = view.pack ? view.pack->server == (*result)->server : !(*result)->server.has_value();
        view.pack = std::move(**result);
        if (!same_server) start_server_ping(view, context);
    }
    context->request_redraw();
}

void start_server_ping(Launcher& view, const ContextPtr& context) {
    view.ping = ping_state::Checking{};
    context->request_redraw();
    std::string address = context->services->server_address(view.pack);
    view.pings_in_flight.push_back(address);
    spawn_job(
        context, [services = context->services, address] { return services->ping_server(address); },
        [address](Launcher& v, Result<ServerStatus> result, const ContextPtr& ctx) {
            apply_ping_result(v, address, std::move(result), ctx);
        });
}

void apply_ping_result(Launcher& view, const std::string& address, Result<ServerStatus> result, const ContextPtr& context) {
    if (auto it = std::ranges::find(view.pings_in_flight, address); it != view.pings_in_flight.end())
        view.pings_in_flight.erase(it);
    const std::string held = context->services->server_address(view.pack);
    if (address != held) {
        // The pack moved to another server while this ping ran: its answer is not this
        // server's. A header still waiting gets a ping of its own server, unless one runs.
        if (std::holds_alternative<ping_state::Checking>(view.ping) && std::ranges::count(view.pings_in_flight, held) == 0)
            start_server_ping(view, context);
        return;
    }
    if (result) view.ping = ping_state::Online{result->players_online, result->players_max, result->latency_ms};
    else view.ping = ping_state::Failed{};
    context->request_redraw();
}

}  // namespace wyvern::app
