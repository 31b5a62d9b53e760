// Calls connected since the program started, incoming and outgoing: the call
// bar counts them, the status page shows them. GUI thread only.
#pragma once

extern int g_inboundCallCount;
extern int g_outboundCallCount;
