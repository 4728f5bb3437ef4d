#include "pipeline/Pipeline.h"

#include <algorithm>

#include "logger.h"

namespace ferux {

namespace {

void eraseFrom(std::vector<PipelineContext *> &list, PipelineContext *ctx) {
  auto it = std::find(list.begin(), list.end(), ctx);
  FERUX_CHECK(it != list.end(), "pipeline context missing from the list of its direction");
  list.erase(it);
}

}  // namespace

PipelineBase::~PipelineBase() { detachHandlers(); }

void PipelineBase::detachHandlers() {
  for (const auto &ctx : ctxs_) {
    if (ctx != owner_) ctx->detachPipeline();
  }
}

Pipeline::Ptr Pipeline::create() { return Ptr(new Pipeline()); }

Pipeline::~Pipeline() = default;

void Pipeline::link() {
  front_ = nullptr;
  if (!inCtxs_.empty()) {
    front_ = dynamic_cast<InboundLink *>(inCtxs_.front());
    for (std::size_t i = 0; i + 1 < inCtxs_.size(); ++i) inCtxs_[i]->setNextIn(inCtxs_[i + 1]);
    inCtxs_.back()->setNextIn(nullptr);
  }
  back_ = nullptr;
  if (!outCtxs_.empty()) {
    back_ = dynamic_cast<OutboundLink *>(outCtxs_.back());
    for (std::size_t i = outCtxs_.size() - 1; i > 0; --i) outCtxs_[i]->setNextOut(outCtxs_[i - 1]);
    outCtxs_.front()->setNextOut(nullptr);
  }
}

void Pipeline::finalize() {
  link();
  for (auto it = ctxs_.rbegin(); it != ctxs_.rend(); ++it) (*it)->attachPipeline();
  for (auto it = service_ctxs_.rbegin(); it != service_ctxs_.rend(); ++it) (*it)->attachPipeline();
  notifyUpdate();
}

void Pipeline::read(std::shared_ptr<DataPacket> packet) {
  if (front_) front_->read(std::move(packet));
}

void Pipeline::readEOF() {
  if (front_) front_->readEOF();
}

void Pipeline::write(std::shared_ptr<DataPacket> packet) {
  if (back_) back_->write(std::move(packet));
}

void Pipeline::close() {
  if (back_) back_->close();
}

void Pipeline::notifyUpdate() {
  for (auto it = ctxs_.rbegin(); it != ctxs_.rend(); ++it) (*it)->notifyUpdate();
}

void Pipeline::notifyEvent(MediaEventPtr event) {
  for (auto it = ctxs_.rbegin(); it != ctxs_.rend(); ++it) (*it)->notifyEvent(event);
  for (auto it = service_ctxs_.rbegin(); it != service_ctxs_.rend(); ++it) (*it)->notifyEvent(event);
}

void Pipeline::enable(const std::string &name) {
  for (auto it = ctxs_.rbegin(); it != ctxs_.rend(); ++it) {
    if ((*it)->getName() == name) (*it)->enable();
  }
}

void Pipeline::disable(const std::string &name) {
  for (auto it = ctxs_.rbegin(); it != ctxs_.rend(); ++it) {
    if ((*it)->getName() == name) (*it)->disable();
  }
}

Pipeline &Pipeline::removeFront() {
  if (!ctxs_.empty()) removeAt(0);
  return *this;
}

Pipeline &Pipeline::removeBack() {
  if (!ctxs_.empty()) removeAt(ctxs_.size() - 1);
  return *this;
}

std::size_t Pipeline::removeAt(std::size_t position) {
  if (position >= ctxs_.size()) return ctxs_.size();
  PipelineContext *ctx = ctxs_[position].get();
  ctx->detachPipeline();
  const HandlerDir dir = ctx->getDirection();
  if (dir == HandlerDir::IN || dir == HandlerDir::BOTH) eraseFrom(inCtxs_, ctx);
  if (dir == HandlerDir::OUT || dir == HandlerDir::BOTH) eraseFrom(outCtxs_, ctx);
  // Relink before the context goes, so neither entry nor any neighbour still
  // points at it.
  link();
  ctxs_.erase(ctxs_.begin() + static_cast<std::ptrdiff_t>(position));
  return position;
}

}  // namespace ferux
