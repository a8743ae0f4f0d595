// A graphics service that draws nothing. Linked with the unchanged program
// module and the real console and timing services, it gives a run that makes
// only the program's own pauses and yields: the floor under any real run.

#include "services/Graph.h"

bool Graph::Init(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
    return true;
}

void Graph::Rectangle(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      bool)
{
}
