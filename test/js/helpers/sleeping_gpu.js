'use strict';
// The details of a GPU whose device has a runtime power state, as our Linux
// provider gives them, for the tests of what the views and the exposition
// make of a sleeping device.

const sleepingGpuName = 'amdgpu-pci-0300';

const sleepingGpuDetails = {
  name: sleepingGpuName,
  suspendedKey: 'Suspended',
  sensors: [
    { label: 'edge', key: 'edge', category: 2, unit: '°C' },
    { label: 'Suspended', key: 'Suspended', category: 8, unit: 'Yes/No' },
  ],
};

module.exports = { sleepingGpuName, sleepingGpuDetails };
