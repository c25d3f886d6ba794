<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AbstractSignalValue</name>
    <message>
        <source>V</source>
        <translation>V</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>%</source>
        <translation>%</translation>
    </message>
    <message>
        <source>Ah</source>
        <translation>Ah</translation>
    </message>
    <message>
        <source>℃</source>
        <translation>℃</translation>
    </message>
    <message>
        <source>hours</source>
        <translation>小时</translation>
    </message>
</context>
<context>
    <name>CanService</name>
    <message>
        <source>%1 Send: id: 0x%2; data: %3.</source>
        <translation>%1 发送: id: 0x%2; 数据: %3.</translation>
    </message>
    <message>
        <source>%1 Recv: id: 0x%2; data: %3.</source>
        <translation>%1 接收: id: 0x%2; 数据: %3.</translation>
    </message>
</context>
<context>
    <name>HistoryDataModel</name>
    <message>
        <source>Hrs</source>
        <translation>小时</translation>
    </message>
    <message>
        <source>Times</source>
        <translation>次数</translation>
    </message>
    <message>
        <source>kWh</source>
        <translation>千瓦时</translation>
    </message>
    <message>
        <source>-20-0 ℃</source>
        <translation>-20-0 ℃</translation>
    </message>
    <message>
        <source>Voltage &gt;56.5V</source>
        <translation>电压 &gt;56.5V</translation>
    </message>
    <message>
        <source>Total Discharge KWH</source>
        <translation>累计放电量 KWH</translation>
    </message>
    <message>
        <source>0-10 ℃</source>
        <translation>0-10 ℃</translation>
    </message>
    <message>
        <source>Voltage &lt;51.0V</source>
        <translation>电压 &lt;51.0V</translation>
    </message>
    <message>
        <source>Rated Capacity Ah</source>
        <translation>额定容量 Ah</translation>
    </message>
    <message>
        <source>10-15 ℃</source>
        <translation>10-15 ℃</translation>
    </message>
    <message>
        <source>Charge Relay Protect</source>
        <translation>充电继电器保护</translation>
    </message>
    <message>
        <source>15-45 ℃</source>
        <translation>15-45 ℃</translation>
    </message>
    <message>
        <source>Discharge Relay Protect</source>
        <translation>放电继电器保护</translation>
    </message>
    <message>
        <source>45-65 ℃</source>
        <translation>45-65 ℃</translation>
    </message>
    <message>
        <source>&gt;65 ℃</source>
        <translation>&gt;65 ℃</translation>
    </message>
    <message>
        <source>Charge &gt;0.6C</source>
        <translation>充电 &gt;0.6C</translation>
    </message>
    <message>
        <source>Discharge &gt;0.6C</source>
        <translation>放电 &gt;0.6C</translation>
    </message>
</context>
<context>
    <name>HistoryEventModel</name>
    <message>
        <source>failed to open file: </source>
        <translation>打开文件失败：</translation>
    </message>
    <message>
        <source>failed to write file: </source>
        <translation>写入文件失败：</translation>
    </message>
</context>
<context>
    <name>ImageUpgrade</name>
    <message>
        <source>Abort upgrading</source>
        <translation>升级中止</translation>
    </message>
    <message>
        <source>Preparing upgrade</source>
        <translation>准备升级</translation>
    </message>
    <message>
        <source>Checking crc of upgrade package</source>
        <translation>校验升级包CRC</translation>
    </message>
    <message>
        <source>Time out at Preparing upgrade</source>
        <translation>准备升级超时</translation>
    </message>
    <message>
        <source>Time out at transfering package</source>
        <translation>传输升级包超时</translation>
    </message>
    <message>
        <source>Time out at checking crc</source>
        <translation>校验CRC超时</translation>
    </message>
    <message>
        <source>Transfering package</source>
        <translation>正在传输升级包</translation>
    </message>
    <message>
        <source>Upgrade success</source>
        <translation>升级成功</translation>
    </message>
    <message>
        <source>Error in preparing upgrade: 0x%1</source>
        <translation>准备升级出错: 0x%1</translation>
    </message>
    <message>
        <source>Error in checking crc: 0x%1</source>
        <translation>校验CRC出错: 0x%1</translation>
    </message>
    <message>
        <source>Error in transfering package: 0x%1</source>
        <translation>传输升级包出错: 0x%1</translation>
    </message>
    <message>
        <source>total crc not match: recv: %1; calc: %2; packageId: %3.</source>
        <translation>累计CRC不一致: 接收: %1; 计算: %2; 包号: %3.</translation>
    </message>
</context>
<context>
    <name>ParameterComparison</name>
    <message>
        <source>Profile</source>
        <translation>配置</translation>
    </message>
    <message>
        <source>Battery %1</source>
        <translation>电池 %1</translation>
    </message>
    <message>
        <source>Item</source>
        <translation>参数</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>单位</translation>
    </message>
</context>
<context>
    <name>ParameterProfile</name>
    <message>
        <source>The file is no valid JSON: %1 at offset %2.</source>
        <translation>文件不是有效的 JSON：%1，位置 %2。</translation>
    </message>
    <message>
        <source>The file is not a parameter profile.</source>
        <translation>该文件不是参数配置文件。</translation>
    </message>
    <message>
        <source>Profile version %1 is not supported.</source>
        <translation>不支持配置文件版本 %1。</translation>
    </message>
    <message>
        <source>The profile has no item list.</source>
        <translation>配置文件没有参数列表。</translation>
    </message>
    <message>
        <source>Entry %1 of the item list has no valid index.</source>
        <translation>参数列表第 %1 项没有有效的索引。</translation>
    </message>
    <message>
        <source>Item %1 is not in the parameter catalogue.</source>
        <translation>参数 %1 不在参数目录中。</translation>
    </message>
    <message>
        <source>Item %1 appears more than once.</source>
        <translation>参数 %1 出现了多次。</translation>
    </message>
    <message>
        <source>Item %1: unit %2 in the file, &quot;%3&quot; in the catalogue.</source>
        <translation>参数 %1：文件中单位为 %2，参数目录中为“%3”。</translation>
    </message>
    <message>
        <source>Item %1: name %2 in the file, %3 in the catalogue.</source>
        <translation>参数 %1：文件中名称为 %2，参数目录中为 %3。</translation>
    </message>
    <message>
        <source>Item %1: value %2 is not a 32-bit integer.</source>
        <translation>参数 %1：值 %2 不是 32 位整数。</translation>
    </message>
    <message>
        <source>Item %1 is missing from the file.</source>
        <translation>文件中缺少参数 %1。</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
</context>
<context>
    <name>ProfileApplier</name>
    <message>
        <source>no answer</source>
        <translation>无应答</translation>
    </message>
    <message>
        <source>incomplete answer or unknown item</source>
        <translation>应答不完整或参数未知</translation>
    </message>
    <message>
        <source>refused while a firmware upgrade runs</source>
        <translation>固件升级进行中，已拒绝</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>stopped by the user</source>
        <translation>已被用户停止</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>read</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>read back %1 after writing %2</source>
        <translation>写入 %2 后读回 %1</translation>
    </message>
    <message>
        <source>Battery %1: verified, %2 of %3 items differed, written and read back.</source>
        <translation>电池 %1：已验证，%3 项不同，已写入并读回 %2 项。</translation>
    </message>
    <message>
        <source>Battery %1: failed at item %2: %3; %4 items written and read back before.</source>
        <translation>电池 %1：在参数 %2 处失败：%3；此前已写入并读回 %4 项。</translation>
    </message>
    <message>
        <source>Battery %1: stopped by the user; %2 items written and read back before.</source>
        <translation>电池 %1：已被用户停止；此前已写入并读回 %2 项。</translation>
    </message>
    <message>
        <source>%1 of %2 batteries verified.</source>
        <translation>%2 个电池中 %1 个已验证。</translation>
    </message>
</context>
<context>
    <name>RealTimeRecordingTableModel</name>
    <message>
        <source>failed to open file: </source>
        <translation>打开文件失败：</translation>
    </message>
    <message>
        <source>failed to write file: </source>
        <translation>写入文件失败：</translation>
    </message>
    <message>
        <source>some rows could not be read from the recording file: </source>
        <translation>部分数据行无法从记录文件读取：</translation>
    </message>
    <message>
        <source>Recording stopped: the recording file cannot be written (%1). The rows recorded so far are kept.</source>
        <translation>记录已停止：无法写入记录文件（%1）。已记录的数据行仍保留。</translation>
    </message>
</context>
<context>
    <name>RecordUpgrade</name>
    <message>
        <source>time out at state: %1.</source>
        <translation>状态 %1 超时.</translation>
    </message>
    <message>
        <source>failed at state: %1.</source>
        <translation>状态 %1 失败.</translation>
    </message>
</context>
<context>
    <name>RecordingStore</name>
    <message>
        <source>the disk is full</source>
        <translation>磁盘已满</translation>
    </message>
    <message>
        <source>the folder is not writable</source>
        <translation>文件夹不可写</translation>
    </message>
    <message>
        <source>The recording file %1 cannot be written: the folder is missing or not writable, or the disk is full.</source>
        <translation>无法写入记录文件 %1：文件夹不存在或不可写，或磁盘已满。</translation>
    </message>
    <message>
        <source>The file %1 is not a recording of this program.</source>
        <translation>文件 %1 不是本程序的记录。</translation>
    </message>
    <message>
        <source>The recording file %1 is damaged.</source>
        <translation>记录文件 %1 已损坏。</translation>
    </message>
    <message>
        <source>The recording file %1 is in use by another instance of the program.</source>
        <translation>记录文件 %1 正被本程序的另一个实例使用。</translation>
    </message>
</context>
<context>
    <name>SignalLabels</name>
    <message>
        <source>Pack</source>
        <translation>电池包</translation>
    </message>
    <message>
        <source>Fault levels</source>
        <translation>故障等级</translation>
    </message>
    <message>
        <source>Fault flags</source>
        <translation>故障标志</translation>
    </message>
    <message>
        <source>Relays</source>
        <translation>继电器</translation>
    </message>
    <message>
        <source>Capacity</source>
        <translation>容量</translation>
    </message>
    <message>
        <source>Temperature extremes</source>
        <translation>温度极值</translation>
    </message>
    <message>
        <source>Cell extremes</source>
        <translation>单体极值</translation>
    </message>
    <message>
        <source>Pack state</source>
        <translation>电池包状态</translation>
    </message>
    <message>
        <source>Clock</source>
        <translation>时钟</translation>
    </message>
    <message>
        <source>Counters</source>
        <translation>计数器</translation>
    </message>
    <message>
        <source>Temperatures</source>
        <translation>温度</translation>
    </message>
    <message>
        <source>Cell voltages</source>
        <translation>单体电压</translation>
    </message>
    <message>
        <source>Flags</source>
        <translation>标志</translation>
    </message>
    <message>
        <source>Pack voltage</source>
        <translation>总电压</translation>
    </message>
    <message>
        <source>Pack current</source>
        <translation>总电流</translation>
    </message>
    <message>
        <source>State of charge</source>
        <translation>荷电状态</translation>
    </message>
    <message>
        <source>State of health</source>
        <translation>健康状态</translation>
    </message>
    <message>
        <source>Signal %1</source>
        <translation>信号 %1</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Fault level %1</source>
        <translation>故障等级 %1</translation>
    </message>
    <message>
        <source>Fault flag %1</source>
        <translation>故障标志 %1</translation>
    </message>
    <message>
        <source>Relay flag %1</source>
        <translation>继电器标志 %1</translation>
    </message>
    <message>
        <source>Charge relay</source>
        <translation>充电继电器</translation>
    </message>
    <message>
        <source>Discharge relay</source>
        <translation>放电继电器</translation>
    </message>
    <message>
        <source>Pre-charge relay</source>
        <translation>预充继电器</translation>
    </message>
    <message>
        <source>Main relay</source>
        <translation>主继电器</translation>
    </message>
    <message>
        <source>Remaining capacity</source>
        <translation>剩余容量</translation>
    </message>
    <message>
        <source>Max Temp</source>
        <translation>最高温度</translation>
    </message>
    <message>
        <source>Max Temp sensor</source>
        <translation>最高温度传感器</translation>
    </message>
    <message>
        <source>Min Temp</source>
        <translation>最低温度</translation>
    </message>
    <message>
        <source>Min Temp sensor</source>
        <translation>最低温度传感器</translation>
    </message>
    <message>
        <source>Max Cell Volt</source>
        <translation>最高单体电压</translation>
    </message>
    <message>
        <source>Max Cell number</source>
        <translation>最高单体编号</translation>
    </message>
    <message>
        <source>Min Cell Volt</source>
        <translation>最低单体电压</translation>
    </message>
    <message>
        <source>Min Cell number</source>
        <translation>最低单体编号</translation>
    </message>
    <message>
        <source>Cell voltage difference</source>
        <translation>单体压差</translation>
    </message>
    <message>
        <source>Life counter</source>
        <translation>生命计数</translation>
    </message>
    <message>
        <source>Energy counter</source>
        <translation>能量计数</translation>
    </message>
    <message>
        <source>Flag %1</source>
        <translation>标志 %1</translation>
    </message>
    <message>
        <source>Temp_%1</source>
        <translation>温度_%1</translation>
    </message>
    <message>
        <source>Cell_%1</source>
        <translation>电芯_%1</translation>
    </message>
</context>
<context>
    <name>UartService</name>
    <message>
        <source>upgrade file is empty.</source>
        <translation>升级文件为空.</translation>
    </message>
    <message>
        <source>failed to open com port: %1; error: %2.</source>
        <translation>打开串口失败: %1; 错误: %2.</translation>
    </message>
    <message>
        <source>upgrade process stop.</source>
        <translation>升级过程停止.</translation>
    </message>
    <message>
        <source>%1 Send: %2</source>
        <translation>%1 发送: %2</translation>
    </message>
    <message>
        <source>%1 Recv: %2</source>
        <translation>%1 接收: %2</translation>
    </message>
    <message>
        <source>stop upgrading at state: </source>
        <translation>升级停止于状态: </translation>
    </message>
    <message>
        <source>move to next state: </source>
        <translation>进入下一状态: </translation>
    </message>
    <message>
        <source>changed baud to %1.</source>
        <translation>波特率已切换为 %1.</translation>
    </message>
    <message>
        <source>serial port lost: %1: the port was closed or unplugged.</source>
        <translation>串口已断开: %1: 端口已关闭或已拔出.</translation>
    </message>
</context>
<context>
    <name>UiActiveEvent</name>
    <message>
        <source>BAT ID: %1</source>
        <translation>电池ID: %1</translation>
    </message>
    <message>
        <source>UpperComputer</source>
        <translation>上位机</translation>
    </message>
    <message>
        <source>(L2 Error)</source>
        <translation>(二级保护)</translation>
    </message>
    <message>
        <source>(L1 Error)</source>
        <translation>(一级告警)</translation>
    </message>
    <message>
        <source>(Error)</source>
        <translation>(故障)</translation>
    </message>
</context>
<context>
    <name>UiBaseInfo</name>
    <message>
        <source>STATUS</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Static</source>
        <translation>静置</translation>
    </message>
    <message>
        <source>Max Cell Volt</source>
        <translation>最高单体电压</translation>
    </message>
    <message>
        <source>Min Cell Volt</source>
        <translation>最低单体电压</translation>
    </message>
    <message>
        <source>Max Temp</source>
        <translation>最高温度</translation>
    </message>
    <message>
        <source>Min Temp</source>
        <translation>最低温度</translation>
    </message>
    <message>
        <source>Charging</source>
        <translation>充电中</translation>
    </message>
    <message>
        <source>Discharging</source>
        <translation>放电中</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
    <message>
        <source>%1℃</source>
        <translation>%1℃</translation>
    </message>
    <message>
        <source>SOC</source>
        <translation>荷电状态</translation>
    </message>
    <message>
        <source>Voltage</source>
        <translation>电压</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>电流</translation>
    </message>
    <message>
        <source>Power</source>
        <translation>功率</translation>
    </message>
    <message>
        <source>Energy</source>
        <translation>能量</translation>
    </message>
    <message>
        <source>Health</source>
        <translation>健康状态</translation>
    </message>
</context>
<context>
    <name>UiBatteryChooser</name>
    <message>
        <source>No battery online.</source>
        <translation>没有在线的电池。</translation>
    </message>
</context>
<context>
    <name>UiBmuInfo</name>
    <message>
        <source>Cell_0%1</source>
        <translation>电芯_0%1</translation>
    </message>
    <message>
        <source>Cell_%1</source>
        <translation>电芯_%1</translation>
    </message>
    <message>
        <source>Temp_%1</source>
        <translation>温度_%1</translation>
    </message>
    <message>
        <source>Module_%1</source>
        <translation>模块_%1</translation>
    </message>
    <message>
        <source>%1V</source>
        <translation>%1V</translation>
    </message>
    <message>
        <source>%1℃</source>
        <translation>%1℃</translation>
    </message>
</context>
<context>
    <name>UiCellBalance</name>
    <message>
        <source>Cell voltages (V)</source>
        <translation>单体电压 (V)</translation>
    </message>
    <message>
        <source>Temperatures (℃)</source>
        <translation>温度 (℃)</translation>
    </message>
    <message>
        <source>BAT %1   Highest: Cell_%2 %3V   Lowest: Cell_%4 %5V   Difference: %6 mV</source>
        <translation>电池 %1   最高: 电芯_%2 %3V   最低: 电芯_%4 %5V   压差: %6 mV</translation>
    </message>
    <message>
        <source>Highest: T-%1 %2℃   Lowest: T-%3 %4℃   Difference: %5℃</source>
        <translation>最高: T-%1 %2℃   最低: T-%3 %4℃   温差: %5℃</translation>
    </message>
</context>
<context>
    <name>UiCharts</name>
    <message>
        <source>1 min</source>
        <translation>1 分钟</translation>
    </message>
    <message>
        <source>10 min</source>
        <translation>10 分钟</translation>
    </message>
    <message>
        <source>1 h</source>
        <translation>1 小时</translation>
    </message>
    <message>
        <source>8 h</source>
        <translation>8 小时</translation>
    </message>
    <message>
        <source>24 h</source>
        <translation>24 小时</translation>
    </message>
    <message>
        <source>PAUSE</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>TRENDS</source>
        <translation>趋势</translation>
    </message>
    <message>
        <source>CELL BALANCE</source>
        <translation>单体均衡</translation>
    </message>
    <message>
        <source>Plot %1</source>
        <translation>图 %1</translation>
    </message>
    <message>
        <source>ADD</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>REMOVE</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Curves (at most 8)</source>
        <translation>曲线（最多 8 条）</translation>
    </message>
    <message>
        <source>RESET</source>
        <translation>复位</translation>
    </message>
    <message>
        <source>EXPORT CSV</source>
        <translation>导出 CSV</translation>
    </message>
    <message>
        <source>EXPORT PNG</source>
        <translation>导出 PNG</translation>
    </message>
    <message>
        <source>Wheel: zoom   Left drag: zoom box   Right drag: pan</source>
        <translation>滚轮: 缩放   左键拖动: 框选缩放   右键拖动: 平移</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>时间窗</translation>
    </message>
    <message>
        <source>RESUME</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>%1 - plot %2</source>
        <translation>%1 - 图 %2</translation>
    </message>
    <message>
        <source>Choose a signal first.</source>
        <translation>请先选择一个信号。</translation>
    </message>
    <message>
        <source>At most 8 curves can be shown.</source>
        <translation>最多只能显示 8 条曲线。</translation>
    </message>
    <message>
        <source>This curve is already shown.</source>
        <translation>该曲线已在显示。</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>导出 CSV</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Failed to write %1.</source>
        <translation>写入 %1 失败。</translation>
    </message>
    <message>
        <source>Export PNG</source>
        <translation>导出 PNG</translation>
    </message>
</context>
<context>
    <name>UiFirmware</name>
    <message>
        <source>SUCCESS</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>CLEAR</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>START</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Get Boot Version</source>
        <translation>读取Boot版本</translation>
    </message>
    <message>
        <source>START (COM)</source>
        <translation>开始 (串口)</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Manufacturing Info</source>
        <translation>生产信息</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Model Number</source>
        <translation>型号</translation>
    </message>
    <message>
        <source>BMS Info</source>
        <translation>BMS信息</translation>
    </message>
    <message>
        <source>Firmware Version</source>
        <translation>固件版本</translation>
    </message>
    <message>
        <source>SENDING</source>
        <translation>发送中</translation>
    </message>
    <message>
        <source>boot version not match: bord: %1; file: %2.</source>
        <translation>Boot版本不匹配: 电池: %1; 文件: %2.</translation>
    </message>
    <message>
        <source>FAILED</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>no answer to the boot version query.</source>
        <translation>Boot版本查询无应答.</translation>
    </message>
    <message>
        <source>Please choose a battery in the top bar first.</source>
        <translation>请先在顶栏选择电池。</translation>
    </message>
    <message>
        <source>STOPPED</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>boot version: %1.</source>
        <translation>Boot版本: %1.</translation>
    </message>
    <message>
        <source>An upgrade is running: wait for its result or press STOP first.</source>
        <translation>升级正在进行: 请等待其结果或先按&quot;停止&quot;.</translation>
    </message>
</context>
<context>
    <name>UiFirmwareUpdateDialog</name>
    <message>
        <source>Firmware Update</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>Select firmware update per Brevane instructions. Failure to follow update procedures may void the warranty. Please restart the Tessary upon completion of the firmware update.</source>
        <translation>请按照Brevane说明选择固件升级文件。未按升级流程操作可能导致保修失效。固件升级完成后请重启Tessary。</translation>
    </message>
    <message>
        <source>Firmware update might not proceed if CAN-Bus is not connected.</source>
        <translation>未连接CAN总线时固件升级可能无法进行。</translation>
    </message>
    <message>
        <source>CONFIRM</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Current Rev.</source>
        <translation>当前版本</translation>
    </message>
    <message>
        <source>New Rev.</source>
        <translation>新版本</translation>
    </message>
    <message>
        <source>Update File:</source>
        <translation>升级文件:</translation>
    </message>
    <message>
        <source>Select Firmware File</source>
        <translation>选择固件文件</translation>
    </message>
    <message>
        <source>upgrade file (*.bin *.s19)</source>
        <translation>升级文件 (*.bin *.s19)</translation>
    </message>
    <message>
        <source>%1 is not a .bin or .s19 file.</source>
        <translation>%1 不是 .bin 或 .s19 文件。</translation>
    </message>
    <message>
        <source>Cannot open %1.</source>
        <translation>无法打开 %1。</translation>
    </message>
    <message>
        <source>%1 is too short for a firmware image: it needs at least 5 bytes.</source>
        <translation>%1 太短，不是固件映像：至少需要 5 个字节。</translation>
    </message>
    <message>
        <source>%1 holds no S1, S2, S3 or S5 record.</source>
        <translation>%1 中没有 S1、S2、S3 或 S5 记录。</translation>
    </message>
    <message>
        <source>%1 is damaged at line %2: it is not a valid S-record.</source>
        <translation>%1 第 %2 行已损坏：不是有效的 S 记录。</translation>
    </message>
    <message>
        <source>%1 has no end record (S7, S8 or S9): the file may be cut short.</source>
        <translation>%1 没有结束记录（S7、S8 或 S9）：文件可能不完整。</translation>
    </message>
    <message>
        <source>%1 is too large: an image can have at most %2 packages of %3 bytes (%4 bytes).</source>
        <translation>%1 过大：镜像最多 %2 包，每包 %3 字节（%4 字节）。</translation>
    </message>
</context>
<context>
    <name>UiHistoryData</name>
    <message>
        <source>The Warranty Tracker measures capacity degradation and calculates remaining battery lifetime by keeping track of voltage,temperature, charge and discharge times, and other critical data for every cycle of the Tessary18.</source>
        <translation>质保追踪器记录 Tessary18 每一次循环的电压、温度、充放电时间及其他关键数据，据此衡量容量衰减并估算电池剩余寿命。</translation>
    </message>
    <message>
        <source>History Data</source>
        <translation>历史数据</translation>
    </message>
</context>
<context>
    <name>UiHistoryEvents</name>
    <message>
        <source>READ ALL</source>
        <translation>全部读取</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>SAVE</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>DELETE ALL</source>
        <translation>全部删除</translation>
    </message>
    <message>
        <source>Delete all history events stored in battery %1?</source>
        <translation>删除电池 %1 中存储的全部历史事件？</translation>
    </message>
    <message>
        <source>History Events</source>
        <translation>历史事件</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>No history event in the BMS.</source>
        <translation>BMS 中没有历史事件。</translation>
    </message>
    <message>
        <source>Save History Event</source>
        <translation>保存历史事件</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>EARLIER READ-OUTS</source>
        <translation>历史读取记录</translation>
    </message>
    <message>
        <source>The history archive %1 cannot be opened.</source>
        <translation>无法打开历史档案 %1。</translation>
    </message>
    <message>
        <source>No earlier read-out.</source>
        <translation>没有之前的读取记录。</translation>
    </message>
    <message>
        <source>%1  battery %2  code %3  model %4  %5 events</source>
        <translation>%1  电池 %2  编码 %3  型号 %4  %5 条事件</translation>
    </message>
    <message>
        <source>Earlier read-outs</source>
        <translation>之前的读取记录</translation>
    </message>
    <message>
        <source>Read-out:</source>
        <translation>读取记录：</translation>
    </message>
</context>
<context>
    <name>UiMainLeft</name>
    <message>
        <source>BASE INFO</source>
        <translation>基本信息</translation>
    </message>
    <message>
        <source>PARALLEL INFO</source>
        <translation>并机信息</translation>
    </message>
    <message>
        <source>HISTORY DATA</source>
        <translation>历史数据</translation>
    </message>
    <message>
        <source>LOGS HISTORY</source>
        <translation>历史事件</translation>
    </message>
    <message>
        <source>PARAMETER</source>
        <translation>参数设置</translation>
    </message>
    <message>
        <source>FIRMWARE</source>
        <translation>固件升级</translation>
    </message>
    <message>
        <source>MANUFACTURE</source>
        <translation>生产设置</translation>
    </message>
    <message>
        <source>OPEN CAN-BUS</source>
        <translation>打开CAN总线</translation>
    </message>
    <message>
        <source>CLOSE CAN-BUS</source>
        <translation>关闭CAN总线</translation>
    </message>
    <message>
        <source>GENERAL</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>HISTORY</source>
        <translation>历史</translation>
    </message>
    <message>
        <source>SETTINGS</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>TYPE</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>open can failed!</source>
        <translation>打开CAN失败!</translation>
    </message>
    <message>
        <source>CHARTS</source>
        <translation>图表</translation>
    </message>
</context>
<context>
    <name>UiMainTop</name>
    <message>
        <source>COM
Ports</source>
        <translation>串口</translation>
    </message>
    <message>
        <source>BAT
ID</source>
        <translation>电池
ID</translation>
    </message>
    <message>
        <source>PROTECTION</source>
        <translation>保护</translation>
    </message>
    <message>
        <source>ALARM</source>
        <translation>告警</translation>
    </message>
    <message>
        <source>Cell Over Voltage</source>
        <translation>单体过压</translation>
    </message>
    <message>
        <source>Cell Under Voltage</source>
        <translation>单体欠压</translation>
    </message>
    <message>
        <source>System Over Voltage</source>
        <translation>系统过压</translation>
    </message>
    <message>
        <source>System Under Voltage</source>
        <translation>系统欠压</translation>
    </message>
    <message>
        <source>Voltage Differential</source>
        <translation>压差过大</translation>
    </message>
    <message>
        <source>Charge Hight Temp</source>
        <translation>充电高温</translation>
    </message>
    <message>
        <source>Discharge Hight Temp</source>
        <translation>放电高温</translation>
    </message>
    <message>
        <source>Charge Low Temp</source>
        <translation>充电低温</translation>
    </message>
    <message>
        <source>Discharge Low Temp</source>
        <translation>放电低温</translation>
    </message>
    <message>
        <source>Temp Differential</source>
        <translation>温差过大</translation>
    </message>
    <message>
        <source>Charge Over Current</source>
        <translation>充电过流</translation>
    </message>
    <message>
        <source>Discharge Over Current</source>
        <translation>放电过流</translation>
    </message>
    <message>
        <source>AFE-OV</source>
        <translation>AFE过压</translation>
    </message>
    <message>
        <source>AFE-UV</source>
        <translation>AFE欠压</translation>
    </message>
    <message>
        <source>Address Duplicate</source>
        <translation>地址冲突</translation>
    </message>
    <message>
        <source>Internal CAN Communication Error</source>
        <translation>内部CAN通信故障</translation>
    </message>
    <message>
        <source>External CAN Communication Error</source>
        <translation>外部CAN通信故障</translation>
    </message>
    <message>
        <source>RS485 Communication Error</source>
        <translation>RS485通信故障</translation>
    </message>
    <message>
        <source>Cell Voltage Wire Break</source>
        <translation>电压采集断线</translation>
    </message>
    <message>
        <source>Temp Wire Break</source>
        <translation>温度采集断线</translation>
    </message>
    <message>
        <source>AFE Communication Error</source>
        <translation>AFE通信故障</translation>
    </message>
</context>
<context>
    <name>UiManufacturing</name>
    <message>
        <source>Product Serial Code</source>
        <translation>产品序列码</translation>
    </message>
    <message>
        <source>Battery ID</source>
        <translation>电池ID</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>Increase</source>
        <translation>递增</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>序列号</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>Model Number</source>
        <translation>型号</translation>
    </message>
    <message>
        <source>Time Calibration</source>
        <translation>时间校准</translation>
    </message>
    <message>
        <source>History Energy</source>
        <translation>历史电量</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>统计</translation>
    </message>
    <message>
        <source>PASS:</source>
        <translation>通过:</translation>
    </message>
    <message>
        <source>NG:</source>
        <translation>不良:</translation>
    </message>
    <message>
        <source>PASS</source>
        <translation>PASS</translation>
    </message>
    <message>
        <source>NG</source>
        <translation>NG</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>UiPackVoltageStatus</name>
    <message>
        <source>static</source>
        <translation>静置</translation>
    </message>
    <message>
        <source>Static</source>
        <translation>静置</translation>
    </message>
    <message>
        <source>Charge</source>
        <translation>充电</translation>
    </message>
    <message>
        <source>Discharge</source>
        <translation>放电</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>离线</translation>
    </message>
</context>
<context>
    <name>UiParallelInfo</name>
    <message>
        <source>Voltage(V)</source>
        <translation>电压(V)</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
</context>
<context>
    <name>UiParamSetting</name>
    <message>
        <source>Read</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
</context>
<context>
    <name>UiParameter</name>
    <message>
        <source>READ ALL</source>
        <translation>全部读取</translation>
    </message>
    <message>
        <source>RECOVER
DEFAULT</source>
        <translation>恢复
默认</translation>
    </message>
    <message>
        <source>WRITE ALL</source>
        <translation>全部写入</translation>
    </message>
    <message>
        <source>&lt;</source>
        <translation>&lt;</translation>
    </message>
    <message>
        <source>&gt;</source>
        <translation>&gt;</translation>
    </message>
</context>
<context>
    <name>UiParameterProfiles</name>
    <message>
        <source>SAVE PROFILE</source>
        <translation>保存配置</translation>
    </message>
    <message>
        <source>LOAD PROFILE</source>
        <translation>载入配置</translation>
    </message>
    <message>
        <source>COMPARE</source>
        <translation>对比</translation>
    </message>
    <message>
        <source>APPLY TO MANY</source>
        <translation>批量写入</translation>
    </message>
    <message>
        <source>Loaded value that differs from what the battery last answered</source>
        <translation>载入值与电池最近一次应答的值不同</translation>
    </message>
    <message>
        <source>Wait until READ ALL or WRITE ALL has finished.</source>
        <translation>请等待全部读取或全部写入结束。</translation>
    </message>
    <message>
        <source>Not saved: item %1 shows no value the battery answered. Press READ ALL first.</source>
        <translation>未保存：参数 %1 未显示电池应答的值。请先全部读取。</translation>
    </message>
    <message>
        <source>Item %1 has no field on this page.</source>
        <translation>参数 %1 在本页面上没有输入框。</translation>
    </message>
    <message>
        <source>Save Profile</source>
        <translation>保存配置</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Load Profile</source>
        <translation>载入配置</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>UiProfileApplyDialog</name>
    <message>
        <source>CHOOSE PROFILE</source>
        <translation>选择配置</translation>
    </message>
    <message>
        <source>APPLY</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>SAVE SUMMARY</source>
        <translation>保存汇总</translation>
    </message>
    <message>
        <source>Apply Profile</source>
        <translation>批量写入配置</translation>
    </message>
    <message>
        <source>Profile: none chosen</source>
        <translation>配置：未选择</translation>
    </message>
    <message>
        <source>Profile: %1</source>
        <translation>配置：%1</translation>
    </message>
    <message>
        <source>Choose a profile first.</source>
        <translation>请先选择配置。</translation>
    </message>
    <message>
        <source>Choose at least one battery.</source>
        <translation>请至少选择一个电池。</translation>
    </message>
    <message>
        <source>Cannot write %1.</source>
        <translation>无法写入 %1。</translation>
    </message>
    <message>
        <source>Load Profile</source>
        <translation>载入配置</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Save Summary</source>
        <translation>保存汇总</translation>
    </message>
</context>
<context>
    <name>UiProfileCompareDialog</name>
    <message>
        <source>Against the loaded profile</source>
        <translation>与载入的配置对比</translation>
    </message>
    <message>
        <source>READ</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>EXPORT CSV</source>
        <translation>导出 CSV</translation>
    </message>
    <message>
        <source>Compare Batteries</source>
        <translation>电池对比</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Choose at least one battery.</source>
        <translation>请至少选择一个电池。</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>单位</translation>
    </message>
    <message>
        <source>Nothing read yet.</source>
        <translation>尚未读取。</translation>
    </message>
    <message>
        <source>Cannot write %1.</source>
        <translation>无法写入 %1。</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>导出 CSV</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
</context>
<context>
    <name>UiRealTimeRecording</name>
    <message>
        <source>RECORDING</source>
        <translation>开始记录</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>SAVE</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>CLEAR</source>
        <translation>清除</translation>
    </message>
    <message>
        <source>Real-Time Recording</source>
        <translation>实时记录</translation>
    </message>
    <message>
        <source>Save Real Time Data</source>
        <translation>保存实时数据</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>All batteries</source>
        <translation>全部电池</translation>
    </message>
    <message>
        <source>Only the battery shown</source>
        <translation>仅显示当前电池</translation>
    </message>
</context>
<context>
    <name>UiRecordingRecovery</name>
    <message>
        <source>VIEW</source>
        <translation>查看</translation>
    </message>
    <message>
        <source>SAVE</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Recordings not saved</source>
        <translation>未保存的记录</translation>
    </message>
    <message>
        <source>DELETE</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>The program ended while these recordings were running. View them, save them as CSV or delete them; they are offered again at the next start until deleted.</source>
        <translation>程序在这些记录进行中结束。可查看、另存为 CSV 或删除；删除之前，下次启动时会再次提示。</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Save Real Time Data</source>
        <translation>保存实时数据</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>Delete the recording %1?</source>
        <translation>删除记录 %1？</translation>
    </message>
    <message>
        <source>Started %1: %2 rows, batteries %3</source>
        <translation>开始于 %1：%2 行，电池 %3</translation>
    </message>
</context>
<context>
    <name>UiRelayButton</name>
    <message>
        <source>MAIN-2nd</source>
        <translation>主正</translation>
    </message>
    <message>
        <source>CHARGE</source>
        <translation>充电</translation>
    </message>
    <message>
        <source>DISCHARGE</source>
        <translation>放电</translation>
    </message>
    <message>
        <source>PRE-CHG</source>
        <translation>预充</translation>
    </message>
</context>
<context>
    <name>UiRelayControls</name>
    <message>
        <source>Relay Controls</source>
        <translation>继电器控制</translation>
    </message>
    <message>
        <source>Relay manually control for professional engineer only,fail to follow the instructions may result in serious damage.</source>
        <translation>继电器手动控制仅限专业工程师操作，不按说明操作可能造成严重损坏。</translation>
    </message>
</context>
<context>
    <name>UiRelayStatus</name>
    <message>
        <source>PRE-CHG</source>
        <translation>预充</translation>
    </message>
    <message>
        <source>DISCHARGE</source>
        <translation>放电</translation>
    </message>
    <message>
        <source>CHARGE</source>
        <translation>充电</translation>
    </message>
    <message>
        <source>MAIN-2nd</source>
        <translation>主正</translation>
    </message>
</context>
<context>
    <name>UiSignalChooser</name>
    <message>
        <source>Filter</source>
        <translation>筛选</translation>
    </message>
    <message>
        <source>BAT
ID</source>
        <translation>电池
ID</translation>
    </message>
</context>
</TS>
