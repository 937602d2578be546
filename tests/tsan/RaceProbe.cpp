// Two threads add to one plain int with nothing between them: a data race on purpose, built
// only under ThreadSanitizer to show that the job reports one.
#include <thread>

namespace
{
int shared = 0;

void addMany()
{
    for (int i = 0; i < 100000; ++i)
        ++shared;
}
} // namespace

int main()
{
    std::thread other (addMany);
    addMany();
    other.join();
    return shared > 0 ? 0 : 1;
}
