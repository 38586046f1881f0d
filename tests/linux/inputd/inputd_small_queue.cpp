// tapburn-inputd as systemd starts it, with a queue for each client small enough that a
// test fills it in a few batches: "inputd_small_queue BYTES" queues at most BYTES for a
// client, behind the smallest send buffer the kernel allows.

#include <cstdlib>

#include "linux/inputd/service.hpp"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    tapburn::inputd::ServiceLimits limits;
    limits.max_queued_bytes = std::strtoul(argv[1], nullptr, 10);
    limits.send_buffer_bytes = 1;  // raised to the kernel's least
    return tapburn::inputd::run_service(limits);
}
