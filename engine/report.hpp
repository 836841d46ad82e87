// The report mail's fixed sender: the supplier's mailbox, the same for every
// run and every user.
#pragma once

namespace tervik {

inline constexpr char kReportSender[] = "reports@tervik-strategy.com";

}  // namespace tervik
