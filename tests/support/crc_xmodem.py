"""CRC-16/XMODEM (polynomial 0x1021, initial 0), as Vexlo, the loaders and the probe's boot
loader compute it; written bit by bit here, apart from their code."""


def crc16(data, reg=0):
    for byte in data:
        reg ^= byte << 8
        for _ in range(8):
            reg = ((reg << 1) ^ 0x1021) if reg & 0x8000 else (reg << 1)
            reg &= 0xFFFF
    return reg
