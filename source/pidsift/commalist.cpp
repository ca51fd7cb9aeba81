// commalist
