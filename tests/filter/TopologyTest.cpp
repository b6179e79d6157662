// The filter's topology through COM: the array rules, the node and pin tables, the control nodes,
// the node-descriptor property and device control outside a tune.
#include <gtest/gtest.h>
#include <windows.h>

#include <strmif.h>

#include <bdaiface.h>
#include <bdamedia.h>
#include <ks.h>
#include <vfwmsgs.h>

#include <vector>

#include "BdaGuids.h"
#include "BdaInterfaces.h"
#include "ComScope.h"
#include "FilterLibrary.h"
#include "TestGraph.h"

namespace {

// What the property set returns when the buffer is too small for the whole table.
const HRESULT kShortBuffer = HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

// Members are built in the order declared and destroyed in reverse, so com is there before the
// graph and the filter are created and outlives the graph.
struct TopologyOfAFilter : ::testing::Test {
  ComScope com;
  TestGraph graph;
  IBaseFilter* filter = CreateBdaFilter();
  IBDA_Topology* topology = Query<IBDA_Topology>(filter, IID_IBDA_Topology);
  void SetUp() override {
    ASSERT_NE(topology, nullptr);
    ASSERT_EQ(graph.Add(filter, L"Tuner"), S_OK);
  }
  void TearDown() override {
    // The interface goes first, then the graph's hold on the filter, and the test's own reference
    // last.
    topology->Release();
    graph.Remove(filter);
    filter->Release();
  }
};

// The array rule: the call fills at most as many entries as the caller has room for, yet the count
// is always the full total. Either pointer being null is an error, except that a null array with
// size 0 asks for the count alone.
TEST_F(TopologyOfAFilter, TablesFollowTheArrayRule) {
  // The nines mark untouched entries: with three types written, the fourth must still be 9.
  ULONG count = 0, types[4] = {9, 9, 9, 9};
  EXPECT_EQ(topology->GetNodeTypes(&count, 4, types), S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(std::vector<ULONG>(types, types + 4), (std::vector<ULONG>{0, 1, 2, 9}));
  EXPECT_EQ(topology->GetNodeTypes(&count, 0, nullptr), S_OK);  // how many there are
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(topology->GetNodeTypes(nullptr, 4, types), E_POINTER);
  EXPECT_EQ(topology->GetNodeTypes(&count, 4, nullptr), E_POINTER);

  BDANODE_DESCRIPTOR nodes[2] = {};
  // A mark in the second entry shows whether the call writes past its room of one.
  nodes[1].ulBdaNodeType = 77;
  EXPECT_EQ(topology->GetNodeDescriptors(&count, 1, nodes), S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(nodes[0].guidFunction, KSNODE_BDA_RF_TUNER);
  EXPECT_EQ(nodes[1].ulBdaNodeType, 77u);  // only one written

  GUID interfaces[3] = {};
  EXPECT_EQ(topology->GetNodeInterfaces(0, &count, 3, interfaces), S_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(interfaces[0], IID_IBDA_FrequencyFilter);
  EXPECT_EQ(interfaces[1], IID_IBDA_SignalStatistics);
  EXPECT_EQ(interfaces[2], IID_IBDA_SignalProperties);
  // Both demodulator nodes offer the same two interfaces, in the same order.
  for (ULONG node : {1u, 2u}) {
    EXPECT_EQ(topology->GetNodeInterfaces(node, &count, 3, interfaces), S_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(interfaces[0], IID_IBDA_AutoDemodulate);
    EXPECT_EQ(interfaces[1], IID_IBDA_DigitalDemodulator);
  }
  // Nodes run from 0 to 2, so 3 is the first one refused.
  EXPECT_EQ(topology->GetNodeInterfaces(3, &count, 3, interfaces), E_INVALIDARG);

  ULONG pins[2] = {};
  EXPECT_EQ(topology->GetPinTypes(&count, 2, pins), S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(std::vector<ULONG>(pins, pins + 2), (std::vector<ULONG>{0, 1}));
  BDA_TEMPLATE_CONNECTION links[2] = {};
  EXPECT_EQ(topology->GetTemplateConnections(&count, 2, links), S_OK);
  EXPECT_EQ(count, 2u);
  // The tuner node feeds each demodulator node directly: link 0 goes from node 0 to node 1, link 1
  // from node 0 to node 2. The demodulators are alternatives side by side, not a chain.
  for (ULONG i = 0; i < 2; ++i) {
    EXPECT_EQ(links[i].FromNodeType, 0u);
    EXPECT_EQ(links[i].FromNodePinType, 0u);
    EXPECT_EQ(links[i].ToNodeType, i + 1);
    EXPECT_EQ(links[i].ToNodePinType, 1u);
  }

  // These calls are accepted for the fixed pins 0 and 1. A pin number of 2 is invalid, and a null
  // type or medium is a pointer error even when the pin is valid.
  ULONG id = 0;
  EXPECT_EQ(topology->CreatePin(0, &id), S_OK);
  EXPECT_EQ(topology->DeletePin(0), S_OK);
  EXPECT_EQ(topology->CreateTopology(0, 1), S_OK);
  AM_MEDIA_TYPE mt = {};
  REGPINMEDIUM medium = {};
  EXPECT_EQ(topology->SetMediaType(1, &mt), S_OK);
  EXPECT_EQ(topology->SetMedium(0, &medium), S_OK);
  EXPECT_EQ(topology->SetMediaType(2, &mt), E_INVALIDARG);
  EXPECT_EQ(topology->SetMedium(2, &medium), E_INVALIDARG);
  EXPECT_EQ(topology->SetMediaType(0, nullptr), E_POINTER);
  EXPECT_EQ(topology->SetMedium(1, nullptr), E_POINTER);
}

TEST_F(TopologyOfAFilter, ControlNodesAreThePinsAndEachCallerGetsItsOwnReference) {
  // Node 0 is reached through the input pin, while both demodulator nodes share the output pin.
  const std::pair<ULONG, const wchar_t*> nodes[] = {{0, L"Antenna"}, {1, L"TS Out"}, {2, L"TS Out"}};
  // Several rounds, because a node handed out without its own reference would lose one count on
  // each release and might fail only later.
  for (int round = 0; round < 3; ++round) {
    for (const auto& n : nodes) {
      IUnknown* node = nullptr;
      ASSERT_EQ(topology->GetControlNode(0, 1, n.first, &node), S_OK);
      Held<IPin> pin(Query<IPin>(node, IID_IPin));
      node->Release();  // the caller's own reference, given back
      ASSERT_TRUE(pin);
      PIN_INFO info;
      ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
      EXPECT_STREQ(info.achName, n.second);
      // QueryPinInfo adds a reference to the filter it returns, which the caller must release.
      info.pFilter->Release();
    }
  }
  EXPECT_EQ(topology->GetControlNode(0, 1, 0, nullptr), E_POINTER);
  graph.Remove(filter);
  // Starts as a non-null value, so the null check below proves that the failing call cleared it.
  IUnknown* node = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(topology->GetControlNode(0, 1, 0, &node), E_FAIL);  // no pins outside a graph
  EXPECT_EQ(node, nullptr);
  // Puts the filter back, so that TearDown finds the state SetUp left.
  graph.Add(filter, L"Tuner");
}

TEST_F(TopologyOfAFilter, NodeDescriptorPropertyGivesAllOrNothing) {
  Held<IKsPropertySet> props(Query<IKsPropertySet>(filter, IID_IKsPropertySet));
  ASSERT_TRUE(props);
  BDANODE_DESCRIPTOR nodes[3] = {};
  DWORD returned = 0;
  // Success here is S_FALSE, not S_OK. The 108 bytes are three descriptors of 36: a 4-byte type
  // and two 16-byte GUIDs.
  EXPECT_EQ(props->Get(KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_DESCRIPTORS, nullptr, 0, nodes, sizeof nodes,
                       &returned),
            S_FALSE);
  EXPECT_EQ(returned, 108u);
  EXPECT_EQ(nodes[1].guidFunction, KSNODE_BDA_COFDM_DEMODULATOR);
  EXPECT_EQ(nodes[2].guidFunction, KSNODE_BDA_ISDB_T_DEMODULATOR);

  BDANODE_DESCRIPTOR one = {};
  returned = 0;
  // Room for one descriptor, 36 of 108 bytes, is refused outright, unlike GetNodeDescriptors,
  // which fills what fits. The needed size is still reported.
  EXPECT_EQ(props->Get(KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_DESCRIPTORS, nullptr, 0, &one, sizeof one,
                       &returned),
            kShortBuffer);
  EXPECT_EQ(returned, 108u);
  EXPECT_EQ(one.guidFunction, GUID_NULL);  // nothing copied
  returned = 0;
  // No buffer and size 0 is a size query and succeeds, where a real but short buffer fails.
  EXPECT_EQ(props->Get(KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_DESCRIPTORS, nullptr, 0, nullptr, 0, &returned),
            S_FALSE);
  EXPECT_EQ(returned, 108u);
  EXPECT_EQ(props->Get(KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_DESCRIPTORS, nullptr, 0, nodes, sizeof nodes,
                       nullptr),
            E_POINTER);
  // An unknown id in a known set and an unknown set give different errors. Set gives the
  // unknown-set error even for the property that can be read.
  EXPECT_EQ(props->Get(KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_TYPES, nullptr, 0, nodes, sizeof nodes,
                       &returned),
            E_PROP_ID_UNSUPPORTED);
  EXPECT_EQ(props->Get(KSPROPSETID_BdaSignalStats, 0, nullptr, 0, nodes, sizeof nodes, &returned),
            E_PROP_SET_UNSUPPORTED);
  EXPECT_EQ(props->Set(KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_DESCRIPTORS, nullptr, 0, nodes, sizeof nodes),
            E_PROP_SET_UNSUPPORTED);

  // A set for which support is reported for reading and writing alike; ids 0 and 1234 are both
  // tried to show that the answer does not hang on the id.
  const GUID privateSet = {0x8D27B2D7, 0x1C3E, 0x4E68, {0x9B, 0x66, 0x22, 0x89, 0xD8, 0x9F, 0x7B, 0x55}};
  struct Case {
    const GUID* set;
    DWORD id;
    HRESULT hr;
    DWORD support;
  };
  const Case cases[] = {{&KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_DESCRIPTORS, S_OK, KSPROPERTY_SUPPORT_GET},
                        {&KSPROPSETID_BdaTopology, KSPROPERTY_BDA_NODE_TYPES, E_PROP_ID_UNSUPPORTED, 0},
                        {&privateSet, 0, S_OK, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET},
                        {&privateSet, 1234, S_OK, KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET},
                        {&KSPROPSETID_BdaFrequencyFilter, 0, E_PROP_SET_UNSUPPORTED, 0}};
  for (const Case& c : cases) {
    // Reset for each case, so a refused property can't pass on the mask of the one before.
    DWORD support = 0;
    EXPECT_EQ(props->QuerySupported(*c.set, c.id, &support), c.hr) << c.id;
    EXPECT_EQ(support, c.support) << c.id;
  }
  EXPECT_EQ(props->QuerySupported(KSPROPSETID_BdaTopology, 7, nullptr), E_POINTER);
}

TEST_F(TopologyOfAFilter, DeviceControlOutsideATuneAndTheVoidTransform) {
  Held<IBDA_DeviceControl> control(Query<IBDA_DeviceControl>(filter, IID_IBDA_DeviceControl));
  ASSERT_TRUE(control);
  // 9 is not the expected state, so the check passes only if the call wrote its answer.
  ULONG state = 9;
  EXPECT_EQ(control->GetChangeState(&state), S_OK);
  EXPECT_EQ(state, static_cast<ULONG>(BDA_CHANGES_COMPLETE));
  EXPECT_EQ(control->GetChangeState(nullptr), E_POINTER);
  // With no change begun, checking has nothing to reject and succeeds.
  EXPECT_EQ(control->CheckChanges(), S_OK);
  Held<IBDA_VoidTransform> transform(Query<IBDA_VoidTransform>(filter, IID_IBDA_VoidTransform));
  ASSERT_TRUE(transform);
  // The transform can be started and stopped with the graph never run.
  EXPECT_EQ(transform->Start(), S_OK);
  EXPECT_EQ(transform->Stop(), S_OK);
}

}  // namespace
