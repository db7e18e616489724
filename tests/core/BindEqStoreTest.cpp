/*
 * Checks that binding an EQ module links its kernel and the slot's store in both directions, that
 * an index outside the stores unlinks the kernel, and that another module type or null leaves the
 * analyser's writer empty.
 */
#include "core/SorvaneAudioProcessor.h"
#include "modules/fx/DelayModule.h"
#include "modules/fx/EqModule.h"

#include <gtest/gtest.h>

TEST(SorvaneAudioProcessor, BindEqStoreBindsOnlyEqModulesToTheirSlotsStore)
{
    SorvaneAudioProcessor processor;
    halvek::EqModule eq;

    processor.bindEqStore(2, &eq);
    EXPECT_EQ(eq.getKernel().getStore(), &processor.eqStores[2]);
    EXPECT_EQ(processor.eqStores[2].analyser.writer.load(), &eq.getKernel());

    for (int outside : { 8, 100, -1 })
    {
        // Bound afresh on each pass, so the null below can only come from the outside index.
        processor.bindEqStore(2, &eq);
        processor.bindEqStore(outside, &eq);
        EXPECT_EQ(eq.getKernel().getStore(), nullptr) << outside;
    }

    halvek::DelayModule delay;
    processor.bindEqStore(0, &delay);
    processor.bindEqStore(0, nullptr);
    EXPECT_EQ(processor.eqStores[0].analyser.writer.load(), nullptr);
}
