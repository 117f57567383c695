/*
 * Each method holds the queue's mutex for its whole body, so appends from the GUI thread and
 * removals by the worker never interleave.
 */
#include "request_queue.h"

void RequestQueue::push(Request request)
{
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_back(std::move(request));
}

void RequestQueue::push_front(Request request)
{
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.push_front(std::move(request));
}

std::deque<Request> RequestQueue::take_all()
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::deque<Request> taken;
    // Swapping empties the queue and hands back its requests in order in one step, so nothing
    // pushed meanwhile is lost between reading and clearing.
    taken.swap(requests_);
    return taken;
}

bool RequestQueue::pop(Request *request)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // On an empty queue `*request` is left untouched.
    if (requests_.empty())
        return false;
    *request = std::move(requests_.front());
    requests_.pop_front();
    return true;
}

int RequestQueue::size() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return int(requests_.size());
}

int RequestQueue::writes() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    int count = 0;
    for (const Request &request : requests_)
        count += request.kind == Request::Write ? 1 : 0;
    return count;
}

int RequestQueue::clear()
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Counted under the same lock as the clear, so the number matches exactly what was dropped.
    const int dropped = int(requests_.size());
    requests_.clear();
    return dropped;
}
