// The close-out of a finished run: its length and date, the saved graph
// lists and summary record, the report mail, and the graph window's run.
#include "close_out.hpp"

#include "host_calls.hpp"
#include "keywords.hpp"
#include "report.hpp"

namespace tervik {

using capi::Ref;

void close_out(const RunRecord& run) {
    PyObject* const m = run.module;
    const State& st = state(m);
    Ref end = capi::call_method(capi::global(m, st.time), st.time);
    Ref seconds = capi::call(capi::global(m, st.int_), capi::sub(end, run.start));
    Ref total_time = host(m, st.format_time, seconds);
    Ref current_date = capi::call_method(
        capi::call_method(capi::global(m, st.datetime), st.now), st.date);
    Ref formatted_date = capi::call_method(current_date, st.strftime, capi::str("%d/%m/%Y"));

    host(m, st.save_balance, run.spins);
    host(m, st.save_balance, run.balances);
    host(m, st.save_data,
         capi::list_of(formatted_date, run.casino, st.Tervik, run.base_unit, run.initial_balance,
                       run.goal, run.balance, run.result, total_time));
    capi::call_method_kw(capi::global(m, st.Velbrin), st.send_email,
                         capi::kwnames(st.from_addr).get(), run.casino, run.table, run.to_addr,
                         run.result, run.currency, run.base_unit, run.initial_balance,
                         run.balance, run.goal, total_time, st.Tervik, capi::str(kReportSender));
    if (shows_graph(run)) capi::call_method(run.live_graph, st.run);
}

}  // namespace tervik
