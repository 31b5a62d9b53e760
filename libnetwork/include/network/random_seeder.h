// RandomSeeder: seeds the C library's random generator from the millisecond
// tick once, when the program starts (protocol keys and sequence numbers draw
// from it). The library holds the one static instance.
#pragma once

class RandomSeeder {
public:
  RandomSeeder();
};
