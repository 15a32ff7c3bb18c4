// A deterministic machine for a test: no threads, a virtual clock, and a step budget that
// fails the test instead of letting it hang.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/machine.h"
#include "platform/pc98.h"

namespace kobri::testing {

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine_ = std::make_unique<platform::Machine>(platform::MachineMode::Deterministic);
        platform::SetCurrentMachine(machine_.get());
        machine_->SetStepBudget(200000, [](const std::string& message) { ADD_FAILURE() << message; });
    }
    void TearDown() override {
        platform::SetCurrentMachine(nullptr);
        machine_.reset();
    }
    platform::Machine& machine() { return *machine_; }
    platform::Memory& memory() { return machine_->memory(); }

private:
    std::unique_ptr<platform::Machine> machine_;
};

}  // namespace kobri::testing
